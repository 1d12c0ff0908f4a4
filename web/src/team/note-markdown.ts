// Pure checks of the note text field: which link addresses may be applied, and whether the visual
// editor's Markdown for a text means the same as the text.
import remarkGfm from "remark-gfm";
import remarkParse from "remark-parse";
import { unified } from "unified";

const LINK_SCHEME = /^(https?:\/\/|mailto:)/i;

/** Whether an address starts with one of the schemes notes may link to. */
export function hasLinkScheme(address: string): boolean {
  return LINK_SCHEME.test(address);
}

/** Whether the link form may apply an address: a scheme followed by one or more non-blank characters. */
export function canApplyLink(address: string): boolean {
  return /^(https?:\/\/|mailto:)\S+$/i.test(address.trim());
}

const parser = unified().use(remarkParse).use(remarkGfm);

// The tree without source positions and without loose-list flags, which differ between texts that
// render alike.
function bareTree(markdown: string): string {
  return JSON.stringify(parser.parse(markdown), (key, value) => (key === "position" || key === "spread" ? undefined : value));
}

/** Whether two Markdown texts are equal or parse into the same tree. */
export function sameMarkdown(a: string, b: string): boolean {
  if (a === b) return true;
  return bareTree(a) === bareTree(b);
}
