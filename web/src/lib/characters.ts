// Text lengths counted in characters (code points), as the limits of names and texts are given:
// an emoji or any letter outside the basic plane counts once, where a string's length counts two.

/** The length of a text in characters (code points), so an emoji counts once. */
export function charCount(text: string): number {
  let count = 0;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    // A high surrogate followed by a low one is a single character.
    if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.length) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) i++;
    }
    count++;
  }
  return count;
}

/** The text cut to at most `most` characters, never inside a character. */
export function clipChars(text: string, most: number): string {
  if (text.length <= most) return text;
  let end = 0;
  for (let kept = 0; kept < most && end < text.length; kept++) end += text.codePointAt(end)! > 0xffff ? 2 : 1;
  return text.slice(0, end);
}

/** A change handler for a text field: `take` gets the typed text cut to `most` characters. */
export function clippedChange(most: number, take: (text: string) => void) {
  return (event: { target: { value: string } }) => take(clipChars(event.target.value, most));
}
