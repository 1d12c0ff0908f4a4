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

// The back end's white space (Unicode's White_Space property): unlike String.prototype.trim it
// takes U+0085 and leaves U+FEFF.
const isWhiteSpace = (c: number) =>
  (c >= 0x09 && c <= 0x0d) || c === 0x20 || c === 0x85 || c === 0xa0 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) ||
  c === 0x2028 || c === 0x2029 || c === 0x202f || c === 0x205f || c === 0x3000;

/** The text without white space at either end, trimmed as the back end trims a name. */
export function trimWhiteSpace(text: string): string {
  const chars = [...text];
  let start = 0;
  let end = chars.length;
  while (start < end && isWhiteSpace(chars[start].codePointAt(0)!)) start++;
  while (end > start && isWhiteSpace(chars[end - 1].codePointAt(0)!)) end--;
  return chars.slice(start, end).join("");
}

// Control characters (C0, DEL, C1), the line and paragraph separators, and the bidirectional
// controls (Unicode's Bidi_Control): what the back end refuses in a name, as it hides or reorders
// what the name shows.
const isHiddenNameCharacter = (c: number) =>
  c <= 0x1f || (c >= 0x7f && c <= 0x9f) || c === 0x2028 || c === 0x2029 || c === 0x061c || c === 0x200e || c === 0x200f ||
  (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);

/** Whether the name holds a character that the back end refuses in a name. */
export function hasHiddenNameCharacter(name: string): boolean {
  for (const ch of name) if (isHiddenNameCharacter(ch.codePointAt(0)!)) return true;
  return false;
}
