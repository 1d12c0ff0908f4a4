// Styled menu pieces over the accessible menu primitives, shared by the panel's menus.
import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import * as Tooltip from "@radix-ui/react-tooltip";
import { ChevronRight } from "lucide-react";
import type { ReactNode } from "react";

const CONTENT = "z-50 min-w-[180px] rounded-md border bg-popover p-1 text-popover-foreground shadow-lg";
const ITEM =
  "flex cursor-default select-none items-center gap-2 rounded-sm px-2 py-1.5 outline-none data-[highlighted]:bg-accent data-[disabled]:opacity-50";

export const MenuRoot = DropdownMenu.Root;
export const MenuTrigger = DropdownMenu.Trigger;

export function MenuContent({ label, children, align = "start" }: { label?: string; children: ReactNode; align?: "start" | "end" }) {
  return (
    <DropdownMenu.Portal>
      {/* A label of its own replaces the trigger's name, which the menu would otherwise take. */}
      <DropdownMenu.Content
        {...(label !== undefined ? { "aria-label": label, "aria-labelledby": undefined } : {})}
        align={align}
        sideOffset={4}
        className={CONTENT}
      >
        {children}
      </DropdownMenu.Content>
    </DropdownMenu.Portal>
  );
}

export function MenuItem({ children, onSelect, destructive, title, disabled }: { children: ReactNode; onSelect: () => void; destructive?: boolean; title?: string; disabled?: boolean }) {
  return (
    <DropdownMenu.Item title={title} onSelect={onSelect} disabled={disabled} className={`${ITEM} ${destructive ? "text-destructive" : ""}`}>
      {children}
    </DropdownMenu.Item>
  );
}

export function MenuSeparator() {
  return <DropdownMenu.Separator className="my-1 h-px bg-border" />;
}

export function SubMenu({ label, title, children }: { label: ReactNode; title?: string; children: ReactNode }) {
  return (
    <DropdownMenu.Sub>
      <DropdownMenu.SubTrigger title={title} className={ITEM}>
        <span className="flex-1">{label}</span>
        <ChevronRight size={14} />
      </DropdownMenu.SubTrigger>
      <DropdownMenu.Portal>
        <DropdownMenu.SubContent sideOffset={4} className={CONTENT}>
          {children}
        </DropdownMenu.SubContent>
      </DropdownMenu.Portal>
    </DropdownMenu.Sub>
  );
}

export const MenuRadioGroup = DropdownMenu.RadioGroup;

export function MenuRadioItem({ value, children }: { value: string; children: ReactNode }) {
  return (
    <DropdownMenu.RadioItem value={value} className={`${ITEM} pl-6 relative`}>
      <DropdownMenu.ItemIndicator className="absolute left-2 size-1.5 rounded-full bg-foreground" />
      {children}
    </DropdownMenu.RadioItem>
  );
}

// The last key pressed anywhere in the page, to tell a person moving the keyboard from focus given
// back when a dialog or menu closes (after Escape, Enter or Space).
let lastKey: string | null = null;
if (typeof document !== "undefined") {
  document.addEventListener("keydown", (event) => (lastKey = event.key), true);
  document.addEventListener("pointerdown", () => (lastKey = null), true);
}
const MOVING_KEYS = new Set(["Tab", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Home", "End", "F6"]);

/** True when focus on `element` came from moving the keyboard onto it. */
export function focusMovedByKeyboard(element: Element): boolean {
  return element.matches(":focus-visible") && lastKey !== null && MOVING_KEYS.has(lastKey);
}

/**
 * A tooltip around one control. Focus shows it only when the keyboard moved onto the control:
 * focus given back after a click or a key that closed a dialog or menu (Escape among them) would
 * otherwise bring it back over the page and the next control.
 */
export function Tip({ label, side = "top", children }: { label: string; side?: "top" | "right" | "bottom" | "left"; children: ReactNode }) {
  return (
    <Tooltip.Root>
      <Tooltip.Trigger asChild onFocus={(event) => !focusMovedByKeyboard(event.currentTarget) && event.preventDefault()}>
        {children}
      </Tooltip.Trigger>
      <Tooltip.Portal>
        <Tooltip.Content side={side} sideOffset={6} className="z-50 rounded-md border bg-popover px-2 py-1 text-xs text-popover-foreground">
          {label}
        </Tooltip.Content>
      </Tooltip.Portal>
    </Tooltip.Root>
  );
}
