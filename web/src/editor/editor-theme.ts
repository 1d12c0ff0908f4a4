// The editor's and diff view's colours, from the theme's variables.
import { HighlightStyle, syntaxHighlighting } from "@codemirror/language";
import { EditorView } from "@codemirror/view";
import { tags as t } from "@lezer/highlight";

const mix = (variable: string, percent: number) => `color-mix(in oklch, var(${variable}) ${percent}%, transparent)`;

const editorTheme = EditorView.theme(
  {
    "&": { height: "100%", color: "var(--foreground)", backgroundColor: "var(--background)", fontSize: "var(--text-ui)" },
    ".cm-scroller": { fontFamily: "var(--font-mono)", lineHeight: "1.6" },
    ".cm-content": { padding: "0.5rem 0", caretColor: "var(--foreground)" },
    ".cm-cursor, .cm-dropCursor": { borderLeftColor: "var(--foreground)" },
    ".cm-activeLine": { backgroundColor: mix("--foreground", 5) },
    "&.cm-focused .cm-selectionBackground, .cm-selectionBackground, .cm-content ::selection": { backgroundColor: `${mix("--foreground", 22)} !important` },
    ".cm-searchMatch": { backgroundColor: mix("--attention", 35) },
    ".cm-searchMatch.cm-searchMatch-selected": { backgroundColor: mix("--attention", 35) },
    ".cm-selectionMatch": { backgroundColor: mix("--attention", 35) },
    ".cm-gutters": { backgroundColor: "var(--background)", color: "var(--muted-foreground)", border: "none" },
    ".cm-activeLineGutter": { backgroundColor: "transparent", color: "var(--foreground)" },
    ".cm-panels": { backgroundColor: "var(--sidebar)", color: "var(--foreground)" },
    ".cm-panels input, .cm-panels button": { fontSize: "var(--text-meta)" },
    ".cm-changedLine, .cm-insertedLine": { backgroundColor: `${mix("--diff-added", 12)} !important` },
    ".cm-deletedChunk, .cm-deletedLine": { backgroundColor: `${mix("--diff-removed", 12)} !important` },
    ".cm-changedText, .cm-insertedLine .cm-changedText": { background: `${mix("--diff-added", 16)} !important` },
    ".cm-deletedChunk .cm-deletedText, .cm-deletedLine .cm-changedText": { background: `${mix("--diff-removed", 16)} !important` },
    ".cm-changeGutter": { width: "3px", paddingLeft: "0" },
    ".cm-changedLineGutter": { background: "var(--diff-added)" },
    ".cm-deletedLineGutter": { background: "var(--diff-removed)" },
    ".cm-collapsedLines": {
      background: "var(--sidebar)",
      color: "var(--muted-foreground)",
      fontSize: "var(--text-meta)",
      cursor: "pointer",
    },
    ".cm-collapsedLines:before, .cm-collapsedLines:after": { content: "none" },
    // In the split layout the left document holds the old text: its changes are removals.
    "&.cm-merge-a .cm-changedLine": { backgroundColor: `${mix("--diff-removed", 12)} !important` },
    "&.cm-merge-a .cm-changedText": { background: `${mix("--diff-removed", 16)} !important` },
    "&.cm-merge-a .cm-changedLineGutter": { background: "var(--diff-removed)" },
    ".cm-mergeView .cm-merge-b": { borderLeft: "1px solid var(--border)" },
  },
  { dark: true },
);

const highlightStyle = HighlightStyle.define([
  { tag: [t.keyword, t.modifier, t.controlKeyword, t.operatorKeyword, t.definitionKeyword, t.moduleKeyword], color: "var(--code-keyword)" },
  { tag: [t.string, t.special(t.string), t.regexp], color: "var(--code-string)" },
  { tag: [t.number, t.bool, t.null, t.atom], color: "var(--code-number)" },
  { tag: [t.comment, t.lineComment, t.blockComment, t.docComment], color: "var(--code-comment)", fontStyle: "italic" },
  { tag: [t.function(t.variableName), t.function(t.propertyName), t.function(t.definition(t.variableName))], color: "var(--code-function)" },
  { tag: [t.typeName, t.className, t.namespace], color: "var(--code-type)" },
  { tag: [t.propertyName, t.tagName, t.attributeName, t.labelName], color: "var(--code-property)" },
  { tag: t.heading, color: "var(--code-keyword)", fontWeight: "bold" },
  { tag: t.strong, fontWeight: "bold" },
  { tag: t.emphasis, fontStyle: "italic" },
  { tag: t.link, textDecoration: "underline" },
]);

export const editorAppearance = [editorTheme, syntaxHighlighting(highlightStyle)];
