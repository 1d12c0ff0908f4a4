// An effect returns a cleanup function or nothing. One written with an expression body returns
// that expression's value, which React later calls as a cleanup: since Chromium's scrollIntoView
// answers a promise, such an effect blanked the whole page.
import { describe, expect, it } from "vitest";

const SOURCES = import.meta.glob<string>(["../**/*.{ts,tsx}", "!../**/*.test.{ts,tsx}"], { query: "?raw", import: "default", eager: true });
const EXPRESSION_BODIED_EFFECT = /\buse(?:Layout|Insertion)?Effect\(\s*(?:async\s*)?\(\s*\)\s*=>(?!\s*\{)/g;

describe("effects", () => {
  it("return a cleanup or nothing: no effect has an expression body", () => {
    expect(Object.keys(SOURCES).length).toBeGreaterThan(20);
    const found = Object.entries(SOURCES).flatMap(([path, text]) =>
      [...text.matchAll(EXPRESSION_BODIED_EFFECT)].map((match) => `${path}:${text.slice(0, match.index).split("\n").length}`),
    );
    expect(found).toEqual([]);
  });
});
