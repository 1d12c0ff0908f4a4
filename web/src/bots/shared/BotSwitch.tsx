// The on/off switch of the Bots screens (skills, triggers): a switch, not a browser checkbox.
import * as Switch from "@radix-ui/react-switch";

export function BotSwitch({ label, checked, disabled, onChange }: { label: string; checked: boolean; disabled: boolean; onChange(checked: boolean): void }) {
  return (
    <Switch.Root
      aria-label={label}
      checked={checked}
      disabled={disabled}
      onCheckedChange={onChange}
      onClick={(event) => event.stopPropagation()}
      className="relative h-5 w-9 shrink-0 rounded-full bg-input data-[state=checked]:bg-agent disabled:opacity-50"
    >
      <Switch.Thumb className="block size-4 translate-x-0.5 rounded-full bg-foreground transition-transform data-[state=checked]:translate-x-[18px]" />
    </Switch.Root>
  );
}
