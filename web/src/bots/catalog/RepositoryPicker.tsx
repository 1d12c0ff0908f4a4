// A searchable choice of one repository: a button showing the choice, which opens a search field
// and the list of repositories below it.
import { ChevronDown } from "lucide-react";
import { useId, useRef, useState } from "react";
import { fieldEscape } from "../../lib/field-escape";
import { inputClass } from "../../workspace/dialogs/dialog-frame";

type Repository = { id: string; label: string };

/** The repositories whose label contains every typed word, ignoring case. */
export function matchRepositories<R extends Repository>(repositories: readonly R[], query: string): R[] {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  return repositories.filter((r) => words.every((w) => r.label.toLowerCase().includes(w)));
}

export function RepositoryPicker({ repositories, value, onChange, label, disabled = false }: { repositories: readonly Repository[]; value: string | null; onChange(id: string): void; label: string; disabled?: boolean }) {
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState("");
  const button = useRef<HTMLButtonElement>(null);
  const listId = useId();
  const chosen = repositories.find((r) => r.id === value);
  const shown = matchRepositories(repositories, search);
  const choose = (id: string) => {
    onChange(id);
    setOpen(false);
    setSearch("");
    button.current?.focus();
  };
  return (
    <div className="flex flex-col gap-1">
      <button
        ref={button}
        type="button"
        aria-label={`${label}: ${chosen?.label ?? "Choose a repository"}`}
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        disabled={disabled}
        onClick={() => setOpen(!open)}
        className={`${inputClass} flex items-center justify-between text-left`}
      >
        <span className={chosen ? "" : "text-muted-foreground"}>{chosen?.label ?? "Choose a repository"}</span>
        <ChevronDown size={14} aria-hidden />
      </button>
      {open && (
        <div
          className="flex flex-col gap-1 rounded-md border border-hairline p-1"
          {...fieldEscape}
          onKeyDown={(event) => {
            if (event.key !== "Escape") return;
            // Escape closes the list, not the dialog around it.
            event.stopPropagation();
            setOpen(false);
            button.current?.focus();
          }}
        >
          <input autoFocus aria-label="Search repositories" placeholder="Search repositories" value={search} onChange={(e) => setSearch(e.target.value)} className={inputClass} />
          <div id={listId} role="listbox" aria-label={label} className="flex max-h-40 flex-col overflow-y-auto">
            {shown.length === 0 && <p className="px-2 py-1 text-muted-foreground">No matching repositories.</p>}
            {shown.map((r) => (
              <button key={r.id} type="button" role="option" aria-selected={r.id === value} className="rounded px-2 py-1 text-left hover:bg-accent aria-selected:bg-accent" onClick={() => choose(r.id)}>
                {r.label}
                {r.id === value && <span className="ml-2 text-meta text-muted-foreground">Selected</span>}
              </button>
            ))}
          </div>
        </div>
      )}
    </div>
  );
}
