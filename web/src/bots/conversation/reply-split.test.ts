// Splitting replies into Markdown and the bot's own blocks, by render state.
import { describe, expect, it } from "vitest";
import { displayOrder, fenceSpans, previewText, splitReply } from "./reply-split";

const ui = (json: string) => "```vesk-ui\n" + json + "\n```";
const FORM = JSON.stringify({ root: "f", elements: { f: { type: "Form", props: { submitLabel: "Go" }, children: [] } } });

describe("splitReply", () => {
  it.each([
    ["plain text is one part", "Hello **there**", "complete", [{ kind: "markdown", text: "Hello **there**" }]],
    ["blank text has none", "  \n ", "complete", []],
    ["an ordinary code block stays Markdown", "```js\nx\n```", "complete", [{ kind: "markdown", text: "```js\nx\n```" }]],
    ["meta text after the info string is ordinary code", "```vesk-ui extra\n{}\n```", "complete", [{ kind: "markdown", text: "```vesk-ui extra\n{}\n```" }]],
    ["a closed interface in a complete reply", `Pick:\n\n${ui("{}")}\n\nDone`, "complete", [
      { kind: "markdown", text: "Pick:\n\n" },
      { kind: "ui", raw: "{}" },
      { kind: "markdown", text: "\n\nDone" },
    ]],
    ["an open interface while streaming shows the text before it only", "Before\n\n```vesk-ui\n{\"root\":", "streaming", [{ kind: "markdown", text: "Before\n\n" }]],
    ["a stopped reply with an open interface is cut", "Before\n\n```vesk-ui\n{\"root\":", "cut", [{ kind: "markdown", text: "Before\n\n" }, { kind: "cut" }]],
    ["an unclosed interface in a stored reply is cut", "```vesk-ui\n{}", "complete", [{ kind: "cut" }]],
    ["a shorter closing fence does not close", "````vesk-ui\n{}\n```", "complete", [{ kind: "cut" }]],
    ["an escaped info string still names a block", "```vesk\\-ui\n{}\n```", "complete", [{ kind: "ui", raw: "{}" }]],
    ["an indented fence inside a list is not top-level", "- item\n\n  ```vesk-ui\n  {}\n  ```", "complete", [{ kind: "markdown", text: "- item\n\n  ```vesk-ui\n  {}\n  ```" }]],
    ["an open progress note drops its partial closing fence", "```vesk-progress\nReading the logs\n``", "streaming", [{ kind: "progress", text: "Reading the logs" }]],
    ["an open progress note keeps a backtick that ends a line of text", "```vesk-progress\nRunning `make`", "streaming", [{ kind: "progress", text: "Running `make`" }]],
    ["an open progress note keeps a tilde that ends a line of text", "~~~vesk-progress\nabout ~", "streaming", [{ kind: "progress", text: "about ~" }]],
  ] as const)("%s", (_name, text, state, parts) => {
    expect(splitReply(text, state)).toEqual(parts);
  });

  // CommonMark ends a line at a lone CR and at CRLF as at LF.
  it.each([
    ["CR", "\r"],
    ["CRLF", "\r\n"],
  ])("reads blocks whose lines end in %s", (_name, end) => {
    const lines = (...parts: string[]) => parts.join(end);
    expect(splitReply(lines("Pick:", "", "```vesk-ui", "{}", "```", ""), "complete")).toEqual([
      { kind: "markdown", text: lines("Pick:", "", "") },
      { kind: "ui", raw: "{}" },
    ]);
    expect(fenceSpans(lines("```vesk-ui", "{}", "```"))).toEqual([{ start: 0, end: lines("```vesk-ui", "{}", "```").length, open: false }]);
    expect(splitReply(lines("```vesk-progress", "Reading the logs", "``"), "streaming")).toEqual([{ kind: "progress", text: "Reading the logs" }]);
  });

  it("cuts a progress note to its first 600 characters", () => {
    const [part] = splitReply("~~~vesk-progress\n" + "é".repeat(700) + "\n~~~", "complete");
    expect(part).toEqual({ kind: "progress", text: "é".repeat(600) });
  });
});

describe("order, spans and previews", () => {
  it("moves interfaces with forms behind the other parts", () => {
    const parts = splitReply(`${ui(FORM)}\n\nText\n\n${ui("{}")}`, "complete");
    expect(displayOrder(parts).map((p) => p.kind)).toEqual(["markdown", "ui", "ui"]);
    expect(displayOrder(parts).at(-1)).toEqual({ kind: "ui", raw: FORM });
  });

  it("gives the offsets of each block and whether it is still open", () => {
    const text = `Hi\n\n${ui("{}")}\n\n\`\`\`vesk-progress\nwork`;
    expect(fenceSpans(text)).toEqual([
      { start: 4, end: 4 + ui("{}").length, open: false },
      { start: 4 + ui("{}").length + 2, end: text.length, open: true },
    ]);
  });

  it("previews only the Markdown, white space collapsed", () => {
    expect(previewText(`Here  it\nis\n\n${ui(FORM)}`)).toBe("Here it is");
    expect(previewText(ui(FORM))).toBe("");
    // The Markdown as written, on one line, like the preview the back end saves.
    expect(previewText("Merged **main** into `feature`, see [the run](https://ci.example/1).\n\n# Next\n- one\n- _two_")).toBe(
      "Merged **main** into `feature`, see [the run](https://ci.example/1). # Next - one - _two_",
    );
    expect(previewText(`Before\n\n\`\`\`vesk-progress\nthinking\n\`\`\`\n\n  After  `)).toBe("Before After");
  });
});
