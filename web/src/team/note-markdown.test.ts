// @vitest-environment jsdom
import { Editor } from "@tiptap/core";
import { describe, expect, it } from "vitest";
import { keepsMarkdown, noteExtensions } from "./note-editor-extensions";
import { canApplyLink, sameMarkdown } from "./note-markdown";

describe("link addresses", () => {
  it.each([
    ["https://example.com", true],
    ["http://example.com/a?b=c", true],
    ["mailto:team@example.com", true],
    ["HTTPS://EXAMPLE.COM", true],
    ["MailTo:x@y.z", true],
    ["  https://padded.example  ", true],
    ["https://", false],
    ["mailto:", false],
    ["https://two words.example", false],
    ["ftp://example.com", false],
    ["javascript:alert(1)", false],
    ["example.com", false],
    ["", false],
  ])("%j may be applied: %s", (address, allowed) => {
    expect(canApplyLink(address)).toBe(allowed);
  });
});

describe("the loss check", () => {
  it.each([
    ["same text", "plain words", "plain words", true],
    ["other bullet markers", "* a\n* b", "- a\n- b", true],
    ["other emphasis markers", "_it_ and __bold__", "*it* and **bold**", true],
    ["loose and tight list", "- a\n\n- b", "- a\n- b", true],
    ["different words", "one", "two", false],
    ["emphasis lost", "*it*", "it", false],
    ["table flattened", "| a |\n|---|\n| 1 |", "| a | |---| | 1 |", false],
  ])("%s", (_case, a, b, same) => {
    expect(sameMarkdown(a, b)).toBe(same);
  });

  // The real editor round trip: what it would rewrite must be caught, what it only respells must not.
  it.each([
    ["a table", "| a | b |\n|---|---|\n| 1 | 2 |", false],
    ["raw HTML", "<div>raw</div>\n\ntext", false],
    ["star bullets", "* one\n* two", true],
    ["underscore emphasis", "some _words_ here", true],
    ["a loose list", "- one\n\n- two", true],
    ["nested checklist", "- [ ] todo\n- [x] done\n  - [ ] inner", true],
    ["headings, quote, code, rule, break", "## Title\n\n> quote\n\n```js\nx()\n```\n\n---\n\nline  \nnext", true],
    ["a link and code", "see [docs](https://example.com) and `run`", true],
    ["empty", "", true],
  ])("the editor keeps %s: %s", (_case, value, kept) => {
    const editor = new Editor({ extensions: noteExtensions(), content: value, contentType: "markdown" });
    try {
      expect(keepsMarkdown(editor, value)).toBe(kept);
    } finally {
      editor.destroy();
    }
  });
});

describe("the editor's links", () => {
  it.each([
    ["https://example.com", true],
    ["MAILTO:team@example.com", true],
    ["ftp://example.com", false],
    ["javascript:alert(1)", false],
  ])("%j may be set: %s", (href, allowed) => {
    const editor = new Editor({ extensions: noteExtensions(), content: "word", contentType: "markdown" });
    try {
      editor.commands.selectAll();
      expect(editor.commands.setLink({ href })).toBe(allowed);
    } finally {
      editor.destroy();
    }
  });
});
