// Splits a bot's reply into its Markdown parts and the bot's own fenced blocks: `vesk-ui` holds an
// interactive interface as JSON, `vesk-progress` a short note on what the bot is preparing. Only
// top-level fences count, found by the CommonMark parser's source offsets.
import remarkGfm from "remark-gfm";
import remarkParse from "remark-parse";
import { unified } from "unified";
import { clipChars } from "../../lib/characters";

export type ReplyPart = { kind: "markdown"; text: string } | { kind: "progress"; text: string } | { kind: "ui"; raw: string } | { kind: "cut" };
export type RenderState = "streaming" | "complete" | "cut";
export type FenceSpan = { start: number; end: number; open: boolean };

const UI = "vesk-ui";
const PROGRESS = "vesk-progress";
const PROGRESS_LIMIT = 600;
const FENCE_LINE = /^[ \t\uFEFF]*(?:```|~~~).*$/gm;
const OPENING = /^ {0,3}(`{3,}|~{3,})/;
// CommonMark ends a line at LF, CR or CRLF.
const LINE_END = /\r\n|\r|\n/;
const parser = unified().use(remarkParse).use(remarkGfm);

type Block = { lang: string; start: number; end: number; value: string };

/** Whether the text may hold one of the bot's blocks at all; most replies are decided here. */
function mayHoldBlock(text: string): boolean {
  if (!/vesk-|\\|&/.test(text)) return false;
  return (text.match(FENCE_LINE) ?? []).some((line) => /vesk-|\\|&/.test(line));
}

/** The top-level fences of the bot's own kinds, with their source offsets. */
function blocksOf(text: string): Block[] {
  const tree = parser.parse(text);
  const blocks: Block[] = [];
  for (const node of tree.children) {
    if (node.type !== "code" || node.meta || (node.lang !== UI && node.lang !== PROGRESS)) continue;
    const start = node.position?.start.offset;
    const end = node.position?.end.offset;
    if (start === undefined || end === undefined) continue;
    blocks.push({ lang: node.lang, start, end, value: node.value });
  }
  return blocks;
}

/** A block is closed when its last line is a fence of its opening character, at least as long. */
function isClosed(source: string): boolean {
  const lines = source.split(LINE_END);
  if (lines.length < 2) return false;
  const open = OPENING.exec(lines[0]);
  if (!open) return false;
  const close = /^ {0,3}(`{3,}|~{3,})\s*$/.exec(lines[lines.length - 1]);
  return close !== null && close[1][0] === open[1][0] && close[1].length >= open[1].length;
}

export function fenceSpans(text: string): FenceSpan[] {
  if (!mayHoldBlock(text)) return [];
  return blocksOf(text).map((block) => ({ start: block.start, end: block.end, open: !isClosed(text.slice(block.start, block.end)) }));
}


export function splitReply(text: string, state: RenderState): ReplyPart[] {
  if (!mayHoldBlock(text)) return text.trim() === "" ? [] : [{ kind: "markdown", text }];
  const parts: ReplyPart[] = [];
  const markdown = (from: number, to: number) => {
    const slice = text.slice(from, to);
    if (slice.trim() !== "") parts.push({ kind: "markdown", text: slice });
  };
  let at = 0;
  for (const block of blocksOf(text)) {
    markdown(at, block.start);
    at = block.end;
    const closed = isClosed(text.slice(block.start, block.end));
    if (block.lang === PROGRESS) {
      const content = closed ? block.value : block.value.replace(/(?:^|\r\n|\r|\n)[ \t]*[`~][`~ \t]*$/, "");
      const note = clipChars(content.trim(), PROGRESS_LIMIT);
      if (note !== "") parts.push({ kind: "progress", text: note });
    } else if (state !== "streaming") {
      // While streaming an interface is never shown half-written.
      parts.push(state === "complete" && closed ? { kind: "ui", raw: block.value } : { kind: "cut" });
    }
  }
  markdown(at, text.length);
  return parts;
}

/** Whether an interface block holds a form; such blocks go behind every other part of the reply. */
function holdsForm(raw: string): boolean {
  try {
    const layout: unknown = JSON.parse(raw);
    const elements = (layout as { elements?: unknown })?.elements;
    if (typeof elements !== "object" || elements === null) return false;
    return Object.values(elements).some((element) => (element as { type?: unknown })?.type === "Form");
  } catch {
    return false;
  }
}

/** The order in which a reply's parts are shown: interface blocks with forms last. */
export function displayOrder(parts: ReplyPart[]): ReplyPart[] {
  const forms = parts.filter((p) => p.kind === "ui" && holdsForm(p.raw));
  return [...parts.filter((p) => !forms.includes(p)), ...forms];
}

/** The text of a reply for one-line previews: its Markdown parts as written, on one line. */
export function previewText(text: string): string {
  return splitReply(text, "streaming")
    .filter((p): p is { kind: "markdown"; text: string } => p.kind === "markdown")
    .map((p) => p.text)
    .join(" ")
    .replace(/\s+/g, " ")
    .trim();
}
