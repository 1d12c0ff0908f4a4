import * as Popover from "@radix-ui/react-popover";
import { Check, ChevronDown } from "lucide-react";
import { useState } from "react";
import { uiCopy } from "../../lib/ui-copy";
import { filterBranches } from "./branch-choices";
import { inputClass } from "./dialog-frame";

const n = uiCopy.workspaceDialogs.newWorktree;

type Props = {
  id: string;
  /** The bases in order, the default first; null while unknown. */
  choices: string[] | null;
  /** The chosen base; null is the default. */
  value: string | null;
  disabled: boolean;
  onChange(ref: string): void;
};

/** A button showing the chosen base that opens a searchable list of bases. */
export function BranchChooser({ id, choices, value, disabled, onChange }: Props) {
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState("");
  const current = value ?? choices?.[0] ?? null;
  const { shown, total } = filterBranches(choices ?? [], query);
  const unknown = choices === null;

  return (
    <Popover.Root open={open} onOpenChange={(next) => {
      if (next) setQuery("");
      setOpen(next);
    }}>
      <Popover.Trigger id={id} disabled={disabled || unknown}
        className="flex h-8 w-full items-center justify-between gap-2 rounded-md border border-input px-2 text-left text-ui hover:bg-accent disabled:opacity-50">
        <span className="truncate font-mono">{unknown ? n.loading : current}</span>
        <ChevronDown size={14} className="shrink-0 text-muted-foreground" />
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content align="start" sideOffset={4}
          className="z-[60] flex w-[var(--radix-popover-trigger-width)] flex-col gap-1 rounded-md border bg-popover p-1.5 text-popover-foreground shadow-lg">
          <input aria-label={n.search} placeholder={n.search} className={inputClass} value={query} autoFocus spellCheck={false}
            onChange={(event) => setQuery(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter" && shown.length > 0) {
                event.preventDefault();
                onChange(shown[0]);
                setOpen(false);
              }
            }} />
          {shown.length === 0 ? (
            <p className="px-2 py-1.5 text-meta text-muted-foreground">{n.noMatch}</p>
          ) : (
            <div role="listbox" aria-label={n.startFrom} className="max-h-64 overflow-y-auto">
              {shown.map((ref) => (
                <button key={ref} type="button" role="option" aria-selected={ref === current}
                  onClick={() => {
                    onChange(ref);
                    setOpen(false);
                  }}
                  className="flex w-full items-center gap-2 rounded px-2 py-1 text-left font-mono text-ui hover:bg-accent">
                  <Check size={14} className={ref === current ? "shrink-0" : "invisible shrink-0"} />
                  <span className="truncate">{ref}</span>
                </button>
              ))}
            </div>
          )}
          {total > shown.length && <p className="px-2 py-1 text-meta text-muted-foreground">{n.capped(shown.length, total)}</p>}
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
