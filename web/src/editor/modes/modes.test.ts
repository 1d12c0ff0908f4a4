import { ensureSyntaxTree, StringStream, type StreamParser } from "@codemirror/language";
import { EditorState } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { blade, type BladeState } from "./blade";
import { bladeSupport } from "./blade-language";
import { dotenv } from "./dotenv";
import { makefile } from "./makefile";

/** Tokens of each line as [text, style] pairs, the state carried from line to line; unstyled spaces left out. */
function tokenize<S>(parser: StreamParser<S>, text: string): [string, string | null][][] {
  const state = parser.startState!(2);
  return text.split("\n").map((line) => {
    const stream = new StringStream(line, 4, 2);
    const tokens: [string, string | null][] = [];
    while (!stream.eol()) {
      stream.start = stream.pos;
      const style = parser.token(stream, state);
      expect(stream.pos).toBeGreaterThan(stream.start);
      const current = stream.current();
      if (style !== null || current.trim() !== "") tokens.push([current, style]);
    }
    return tokens;
  });
}

describe("dotenv", () => {
  it.each<[string, [string, string | null][][]]>([
    [
      'export API_KEY="a\\"b" # secret',
      [[["export", "keyword"], ["API_KEY", "propertyName"], ["=", "operator"], ['"a\\"b"', "string"], ["# secret", "lineComment"]]],
    ],
    ["URL=${HOST}/path next", [[["URL", "propertyName"], ["=", "operator"], ["${HOST}", "variableName"], ["/path", "string"], ["next", "string"]]]],
    ["A=$home_1x", [[["A", "propertyName"], ["=", "operator"], ["$home_1x", "variableName"]]]],
    ["KEY='open\nstill'after", [[["KEY", "propertyName"], ["=", "operator"], ["'open", "string"]], [["still'", "string"], ["after", "string"]]]],
    ["my.name-x = 1", [[["my.name-x", "propertyName"], ["=", "operator"], ["1", "string"]]]],
    ["exported=1", [[["exported", "propertyName"], ["=", "operator"], ["1", "string"]]]],
    ["A=${HOST", [[["A", "propertyName"], ["=", "operator"], ["$", null], ["{HOST", "string"]]]],
  ])("%j", (text, expected) => {
    expect(tokenize(dotenv, text)).toEqual(expected);
  });
});

describe("makefile", () => {
  it.each<[string, [string, string | null][][]]>([
    ["CC := gcc", [[["CC", "variableName"], [":=", "operator"], ["gcc", null]]]],
    ["all: $(OBJ) $@", [[["all", "labelName"], [":", "operator"], ["$(OBJ)", "variableName"], ["$@", "variableName"]]]],
    ["-include deps.mk", [[["-include", "keyword"], ["deps.mk", null]]]],
    ["X ?= ${Y} # note", [[["X", "variableName"], ["?=", "operator"], ["${Y}", "variableName"], ["# note", "lineComment"]]]],
    ['\techo "a\\"b" \'c\'', [[["echo", null], ['"a\\"b"', "string"], ["'c'", "string"]]]],
    ["a::b", [[["a", null], ["::", "operator"], ["b", null]]]],
    ["Y += 1", [[["Y", "variableName"], ["+=", "operator"], ["1", null]]]],
    ["CC?=gcc", [[["CC", "variableName"], ["?=", "operator"], ["gcc", null]]]],
    ["a+b+=1", [[["a+b", "variableName"], ["+=", "operator"], ["1", null]]]],
    ["endif", [[["endif", "keyword"]]]],
    ["X = $(Y ${Z", [[["X", "variableName"], ["=", "operator"], ["$", null], ["(Y", null], ["$", null], ["{Z", null]]]],
  ])("%j", (text, expected) => {
    expect(tokenize(makefile, text)).toEqual(expected);
  });
});

describe("blade", () => {
  it.each<[string, [string, string | null][][]]>([
    [
      "@if ($user)\n<p>{{ $name }}</p>\n@endif",
      [
        [["@if", "bladeControl"], ["(", "bladeCode"], ["$user", "variableName"], [")", "bladeCode"]],
        [["<p>", "bladeMarkup"], ["{{", "bladeControl"], ["$name", "variableName"], ["}}", "bladeControl"], ["</p>", "bladeMarkup"]],
        [["@endif", "bladeControl"]],
      ],
    ],
    ["a {{-- note {{ x }} --}} b", [[["a ", "bladeMarkup"], ["{{--", "bladeComment"], [" note {{ x }} ", "bladeComment"], ["--}}", "bladeComment"], [" b", "bladeMarkup"]]]],
    ["@{{ raw }}", [[["@{{", "bladeMarkup"], [" raw ", "bladeMarkup"], ["}}", "bladeMarkup"]]]],
    ["@@if", [[["@@", "bladeMarkup"], ["if", "bladeMarkup"]]]],
    ["me@if.com", [[["me", "bladeMarkup"], ["@if.com", "bladeMarkup"]]]],
    ["@unknown", [[["@unknown", "bladeMarkup"]]]],
    [
      "{{ trim(['a' => {x}]) }}",
      [[["{{", "bladeControl"], ["trim", "variableName.function"], ["(", "bladeCode"], ["[", "bladeCode"], ["'a'", "string"], ["=", "bladeCode"], [">", "bladeCode"], ["{", "bladeCode"], ["x", "bladeCode"], ["}", "bladeCode"], ["]", "bladeCode"], [")", "bladeCode"], ["}}", "bladeControl"]]],
    ],
    ["{!! TRUE ?? null !!}", [[["{!!", "bladeControl"], ["TRUE", "bool"], ["?", "bladeCode"], ["?", "bladeCode"], ["null", "null"], ["!!}", "bladeControl"]]]],
    [
      "@verbatim\n{{ $x }} @if\n@endverbatim",
      [[["@verbatim", "bladeControl"]], [["{{ $x }} ", "bladeMarkup"], ["@if", "bladeMarkup"]], [["@endverbatim", "bladeControl"]]],
    ],
    ["@php\n$a = 0x1F; // c\n@endphp", [[["@php", "bladeControl"]], [["$a", "variableName"], ["=", "bladeCode"], ["0x1F", "number"], [";", "bladeCode"], ["// c", "comment"]], [["@endphp", "bladeControl"]]]],
    ["{{ /* a\nb */ return }}", [[["{{", "bladeControl"], ["/* a", "comment"]], [["b */", "comment"], ["return", "keyword"], ["}}", "bladeControl"]]]],
  ])("%j", (text, expected) => {
    const tokens = tokenize(blade, text).map((line) => line.map(([t, s]) => [s === "bladeCode" ? t.trim() || t : t, s] as [string, string | null]).filter(([t, s]) => !(s === "bladeCode" && t.trim() === "")));
    expect(tokens).toEqual(expected);
  });

  it("ends arguments at the closing parenthesis", () => {
    const state: BladeState = blade.startState!(2);
    const stream = new StringStream("@foreach ($a as $b) x", 4, 2);
    const modes: string[] = [];
    while (!stream.eol()) {
      stream.start = stream.pos;
      blade.token(stream, state);
      modes.push(state.mode);
    }
    expect(modes.at(-1)).toBe("markup");
    expect(modes).toContain("arguments");
  });

  it("parses the markup between directives as HTML", () => {
    const doc = '@if ($a)\n<div class="x">{{ $b }}</div>\n@endif';
    const state = EditorState.create({ doc, extensions: bladeSupport() });
    const tree = ensureSyntaxTree(state, state.doc.length, 5000)!;
    const nodeAt = (text: string) => tree.resolveInner(doc.indexOf(text) + 1, 1).type.name;
    expect(nodeAt("div")).toBe("TagName");
    expect(nodeAt("class")).toBe("AttributeName");
    expect(nodeAt("$b")).toBe("variableName");
    expect(nodeAt("@endif")).toBe("bladeControl");
  });
});
