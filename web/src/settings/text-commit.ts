// What a text field or text area commits when it loses focus.

/** The trimmed text, or null when it is empty; `unchanged` when that is the current value. */
export function textCommit(text: string, current: string | null): { unchanged: true } | { unchanged: false; value: string | null } {
  const trimmed = text.trim();
  const value = trimmed === "" ? null : trimmed;
  return value === current ? { unchanged: true } : { unchanged: false, value };
}
