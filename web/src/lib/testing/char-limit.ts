// The check every text field with a limit in characters passes: `most` characters that a string's
// length counts twice are kept whole, one more is cut, and no cap in UTF-16 units, as a browser
// would enforce it, stands below the limit.
import { fireEvent } from "@testing-library/react";
import { expect } from "vitest";

/** Types `most` of `letter` (by default U+1D400, two UTF-16 units), then one character more. */
export function expectCharLimit(field: HTMLInputElement | HTMLTextAreaElement, most: number, letter = "\u{1D400}") {
  const kept = letter.repeat(most);
  for (const typed of [kept, `${kept}x`]) {
    fireEvent.change(field, { target: { value: typed } });
    expect(field.value, `${field.name || field.getAttribute("aria-label") || "field"} given ${typed.length} units`).toBe(kept);
    expect(field.maxLength < 0 || field.maxLength >= kept.length).toBe(true);
  }
}
