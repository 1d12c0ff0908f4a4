// A picker of the saved SSH hosts, each with its icon and label, optionally led by "This computer".
import { ChevronDown } from "lucide-react";
import { MenuContent, MenuRadioGroup, MenuRadioItem, MenuRoot, MenuTrigger } from "../workspace/menu";
import { SidebarEntityIcon } from "../workspace/SidebarEntityIcon";
import { useHostsStore } from "./hosts-store";

export const LOCAL_CHOICE = "local";

const copy = { placeholder: "Choose SSH host", local: "This computer" };

/** The choice a picker shows: the chosen value, else "local" when offered, else the first host. */
export function pickedHost(value: string | null, hostIds: readonly string[], allowLocal: boolean): string | null {
  if (value === LOCAL_CHOICE && allowLocal) return value;
  if (value !== null && hostIds.includes(value)) return value;
  return allowLocal ? LOCAL_CHOICE : (hostIds[0] ?? null);
}

type Props = {
  id?: string;
  label: string;
  value: string | null;
  onChange(value: string): void;
  /** Offers "This computer" first, with the value "local". */
  allowLocal?: boolean;
};

export function RemoteHostPicker({ id, label, value, onChange, allowLocal = false }: Props) {
  const hosts = useHostsStore((s) => s.hosts);
  const shown = pickedHost(value, hosts.map((host) => host.id), allowLocal);
  const host = hosts.find((entry) => entry.id === shown);
  const disabled = hosts.length === 0 && !allowLocal;
  return (
    <MenuRoot>
      <MenuTrigger asChild disabled={disabled}>
        <button id={id} type="button" aria-label={label}
          className="flex h-8 w-full items-center gap-2 rounded-md border border-input bg-transparent px-2 text-left text-ui disabled:opacity-50">
          {host && <SidebarEntityIcon kind="host" id={host.id} />}
          <span className={`min-w-0 flex-1 truncate ${shown === null ? "text-muted-foreground" : ""}`}>
            {host ? host.label : shown === LOCAL_CHOICE ? copy.local : copy.placeholder}
          </span>
          <ChevronDown size={14} aria-hidden />
        </button>
      </MenuTrigger>
      <MenuContent label={label}>
        <MenuRadioGroup value={shown ?? ""} onValueChange={onChange}>
          {allowLocal && <MenuRadioItem value={LOCAL_CHOICE}>{copy.local}</MenuRadioItem>}
          {hosts.map((entry) => (
            <MenuRadioItem key={entry.id} value={entry.id}>
              <SidebarEntityIcon kind="host" id={entry.id} />
              <span className="truncate">{entry.label}</span>
            </MenuRadioItem>
          ))}
        </MenuRadioGroup>
      </MenuContent>
    </MenuRoot>
  );
}
