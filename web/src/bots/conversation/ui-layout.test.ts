// Validation of interface blocks, their local state and the text a form sends.
import { describe, expect, it } from "vitest";
import { acceptsChange, formAnswer, parseLayout, resolveLayout, validateBlock } from "./ui-layout";

type El = { type: string; props?: Record<string, unknown>; children?: string[] };
const layout = (elements: Record<string, El>, extra: Record<string, unknown> = {}, root = "root") =>
  JSON.stringify({
    root,
    ...extra,
    elements: Object.fromEntries(Object.entries(elements).map(([k, e]) => [k, { type: e.type, props: e.props ?? {}, children: e.children ?? [] }])),
  });
const text = (t = "hi"): El => ({ type: "Text", props: { text: t } });
const stack = (children: string[]): El => ({ type: "Stack", children });
/** A chain of `depth` nested stacks ending in a text. */
function chain(depth: number) {
  const elements: Record<string, El> = {};
  for (let i = 1; i < depth; i++) elements[i === 1 ? "root" : `s${i}`] = stack([i + 1 === depth ? "leaf" : `s${i + 1}`]);
  elements.leaf = text();
  return layout(elements);
}
/** A root with `children` texts, or `count` elements in all under two stacks. */
const wide = (children: number) => {
  const keys = Array.from({ length: children }, (_, i) => `t${i}`);
  return layout({ root: stack(keys), ...Object.fromEntries(keys.map((k) => [k, text()])) });
};
const many = (count: number) => {
  const keys = Array.from({ length: count - 3 }, (_, i) => `t${i}`);
  const half = Math.ceil(keys.length / 2);
  return layout({ root: stack(["a", "b"]), a: stack(keys.slice(0, half)), b: stack(keys.slice(half)), ...Object.fromEntries(keys.map((k) => [k, text()])) });
};
const choice: El = { type: "ChoiceField", props: { label: "Pick", options: ["a", "b"] } };
const form = (children: string[]): El => ({ type: "Form", props: { submitLabel: "Send" }, children });

describe("validateBlock", () => {
  it.each([
    ["a plain text", layout({ root: text() }), true],
    ["80 elements", many(80), true],
    ["81 elements", many(81), false],
    ["40 children", wide(40), true],
    ["41 children", wide(41), false],
    ["a tree 8 levels deep", chain(8), true],
    ["a tree 9 levels deep", chain(9), false],
    ["an unknown top-level key", layout({ root: text() }, { version: 1 }), false],
    ["an unknown property", layout({ root: { type: "Text", props: { text: "x", colour: "red" } } }), false],
    ["an unknown type", layout({ root: { type: "Video" } }), false],
    ["a root that is not a block", layout({ root: choice }), false],
    ["a field outside any form", layout({ root: { type: "Card", children: ["c"] }, c: choice }), false],
    ["a field in a form's card", layout({ root: form(["card"]), card: { type: "Card", children: ["c"] }, c: choice }), true],
    ["a form inside a form", layout({ root: form(["f2"]), f2: form([]) }), false],
    ["an element reached twice", layout({ root: stack(["t", "t"]), t: text() }), false],
    ["a cycle", layout({ root: stack(["s"]), s: stack(["root"]) }), false],
    ["an unreachable element", layout({ root: text(), lone: text() }), false],
    ["a missing child", layout({ root: stack(["nope"]) }), false],
    ["an inherited name as key", layout({ root: stack(["toString"]), toString: text() }), false],
    ["a division by zero", layout({ root: { type: "Value", props: { label: "x", value: { $computed: "divide", args: [1, 0] } } } }), false],
    ["a calculated value", layout({ root: { type: "Value", props: { label: "x", value: { $computed: "multiply", args: [{ $state: "/n" }, 3] } } } }, { state: { n: 2 } }), true],
    ["a reference to a missing state key", layout({ root: { type: "Text", props: { text: { $state: "/gone" } } } }, { state: {} }), false],
    ["a select bound to a value outside its options", layout({ root: { type: "Select", props: { label: "L", options: ["a"], bind: "/v" } } }, { state: { v: "z" } }), false],
    ["a select bound to the empty value", layout({ root: { type: "Select", props: { label: "L", options: ["a"], bind: "/v" } } }, { state: { v: "" } }), true],
    ["a table row with a missing cell", layout({ root: { type: "Table", props: { headers: ["a", "b"], rows: [["1"]] } } }), false],
    ["a $-key outside the expressions", layout({ root: { type: "Card", props: { title: { $ref: "x" } } } }), false],
    ["over 12,000 characters of text", layout({ root: stack(["a", "b", "c", "d"]), a: text("x".repeat(3001)), b: text("x".repeat(3000)), c: text("x".repeat(3000)), d: text("x".repeat(3000)) }), false],
    ["a text of 4,000 emoji", layout({ root: text("😀".repeat(4000)) }), true],
    ["a text of 4,001 emoji", layout({ root: text("😀".repeat(4001)) }), false],
    ["a state string of 4,000 emoji", layout({ root: text() }, { state: { s: "😀".repeat(4000) } }), true],
    // The defaults filled in ("md", "default") are not the bot's text and do not count.
    ["11,998 characters of text beside filled-in defaults", layout({ root: stack(["a", "b", "c"]), a: text("x".repeat(4000)), b: text("x".repeat(4000)), c: text("x".repeat(3998)) }), true],
    ["12,000 emoji of text", layout({ root: stack(["a", "b", "c"]), a: text("😀".repeat(4000)), b: text("😀".repeat(4000)), c: text("😀".repeat(4000)) }), true],
  ])("%s", (_name, raw, valid) => {
    expect(validateBlock(raw) !== null).toBe(valid);
  });

  it("completes properties with their defaults", () => {
    const resolved = validateBlock(layout({ root: { type: "Slider", props: { label: "Size", bind: "/n" } } }, { state: { n: 5 } }));
    expect(resolved?.elements.root.props).toEqual({ label: "Size", bind: "/n", min: 0, max: 100, step: 1 });
  });
});

describe("local changes", () => {
  const slider = parseLayout(layout({ root: { type: "Slider", props: { label: "Size", bind: "/n", max: 10 } } }, { state: { n: 5, s: "x" } }))!;
  it.each([
    ["within the bounds", "n", 7, true],
    ["past the bounds", "n", 11, false],
    ["of another type", "n", "7", false],
    ["to a key the state lacks", "m", 1, false],
  ])("a change %s", (_name, key, value, accepted) => {
    expect(acceptsChange(slider, {}, key, value)).toBe(accepted);
  });
});

describe("formAnswer", () => {
  it("sends the title and one line per field in tree order", () => {
    const raw = layout(
      {
        root: { type: "Form", props: { title: "Choose", submitLabel: "Send" }, children: ["channels", "note", "size"] },
        channels: { type: "ChoiceField", props: { label: "Channels", options: ["Email", "Chat", "SMS"], multiple: true } },
        note: { type: "TextField", props: { label: "Note" } },
        size: { type: "NumberInput", props: { label: "Size", bind: "/size" } },
      },
      { state: { size: 3 } },
    );
    const resolved = resolveLayout(parseLayout(raw)!, { size: 4 })!;
    expect(formAnswer(resolved, "root", { channels: ["Email", "Chat"], note: [""] })).toBe("Choose\nChannels: Email, Chat\nNote: (no answer)\nSize: 4");
  });
});
