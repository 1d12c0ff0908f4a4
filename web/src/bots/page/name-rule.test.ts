// The front end's copy of the back end's name rule runs the cases the back end's own test runs
// (desktop/bots/registry/creation_test.cpp reads the same file), so the two cannot drift apart.
import { describe, expect, it } from "vitest";
import cases from "../shared/name-rule-cases.json";
import { hasHiddenNameCharacter, trimWhiteSpace } from "../../lib/characters";
import { botNameOk } from "./wizard-rules";

/** The test of whether a code point falls in one of the ranges ("0009-000D" or "0020"). */
function inRanges(ranges: string[]): (c: number) => boolean {
  const bounds = ranges.map((range) => {
    const [first, last = first] = range.split("-").map((hex) => parseInt(hex, 16));
    return [first, last];
  });
  return (c) => bounds.some(([first, last]) => c >= first && c <= last);
}

describe("the name rule the back end checks", () => {
  it.each(cases.names as [string, boolean][])("name %j is taken: %s", (name, taken) => {
    expect(botNameOk(name)).toBe(taken);
  });

  it("trims the same white space and finds the same hidden characters, over every code point", () => {
    const white = inRanges(cases.whiteSpace);
    const hidden = inRanges(cases.hiddenNameCharacters);
    const differ: string[] = [];
    for (let c = 0; c <= 0x10ffff; c++) {
      if (c >= 0xd800 && c <= 0xdfff) continue;
      const ch = String.fromCodePoint(c);
      if ((trimWhiteSpace(ch) === "") !== white(c)) differ.push(`white space U+${c.toString(16)}`);
      if (hasHiddenNameCharacter(ch) !== hidden(c)) differ.push(`hidden U+${c.toString(16)}`);
    }
    expect(differ).toEqual([]);
  });
});
