// The field team notes are written in: Markdown text with the save shortcut; Escape stays inside
// the field so it does not close the dialog or panel around it.
import type { KeyboardEvent } from "react";
import { teamCopy } from "./team-copy";

type Props = {
  label: string;
  value: string;
  onChange: (value: string) => void;
  onSave?: () => void;
  readOnly?: boolean;
  autoFocus?: boolean;
};

export function NoteTextField({ label, value, onChange, onSave, readOnly = false, autoFocus = false }: Props) {
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Escape") event.stopPropagation();
    if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      onSave?.();
    }
  };
  return (
    <textarea
      aria-label={label}
      value={value}
      readOnly={readOnly}
      autoFocus={autoFocus}
      placeholder={teamCopy.notes.textPlaceholder}
      onChange={(event) => onChange(event.target.value)}
      onKeyDown={onKeyDown}
      className="min-h-32 w-full resize-y rounded-md border border-input bg-transparent p-2 font-mono text-ui outline-none focus-visible:ring-1 focus-visible:ring-ring"
    />
  );
}
