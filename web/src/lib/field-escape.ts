// Escape pressed in a field that answers it itself (a search that clears, a list that closes)
// leaves the dialog or drawer around the field open. Such a field, or the block around it, carries
// FIELD_ESCAPE; the dialog asks `escapeForField` before it closes.
import type { KeyboardEvent as ReactKeyboardEvent } from "react";

export const FIELD_ESCAPE = "data-field-escape";
export const fieldEscape = { [FIELD_ESCAPE]: "" } as const;

/** Whether an Escape key press belongs to a field that answers it. */
export function escapeForField(event: KeyboardEvent): boolean {
  return event.target instanceof Element && event.target.closest(`[${FIELD_ESCAPE}]`) !== null;
}

/** Escape in a search field: clears a typed query, else leaves the field for the dialog around it. */
export function searchFieldEscape(event: ReactKeyboardEvent<HTMLInputElement>, query: string, clear: () => void): void {
  if (event.key !== "Escape") return;
  event.preventDefault();
  if (query !== "") {
    clear();
    return;
  }
  const input = event.currentTarget;
  const dialog = input.closest<HTMLElement>("[role=dialog], [role=alertdialog]");
  if (dialog) dialog.focus();
  else input.blur();
}
