// Steps of the paced reveal: sizes, whole blocks, and graphemes kept whole when the text changes.
import { describe, expect, it } from "vitest";
import { advance, commonPrefix, stepSize } from "./paced-reveal";

describe("paced reveal", () => {
  it("steps by at least 24 characters and a quarter of what remains, at most 1024", () => {
    expect([stepSize(0, 10), stepSize(0, 400), stepSize(0, 100_000)]).toEqual([24, 100, 1024]);
    expect(advance("", "x".repeat(400), [])).toHaveLength(100);
    // Characters, not UTF-16 units: a letter outside the basic plane counts once.
    const wide = "\u{1D400}";
    expect(advance("", wide.repeat(40), [])).toBe(wide.repeat(24));
    expect(advance("", wide.repeat(8000), [])).toBe(wide.repeat(1024));
    expect(advance(wide.repeat(10), wide.repeat(50), [])).toBe(wide.repeat(34));
  });

  it("takes a block whole once the reveal reaches it", () => {
    const target = "ab" + "B".repeat(50) + "cd";
    const spans = [{ start: 2, end: 52, open: false }];
    expect(advance("", target, spans)).toBe(target.slice(0, 52));
    expect(advance("a", "a" + target.slice(2), [{ start: 1, end: 51, open: true }])).toBe("a" + "B".repeat(50));
  });

  it("falls back to the common prefix without splitting an emoji with modifiers", () => {
    const family = "👩🏽‍💻";
    expect(commonPrefix(`hi ${family}x`, `hi ${family}y`)).toBe(`hi ${family}`);
    expect(commonPrefix("hi 👩🏽", `hi ${family} more`)).toBe("hi ");
    expect(advance("hello wrld", "hello world", [])).toBe("hello w");
  });
});
