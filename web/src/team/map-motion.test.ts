// The map's motion as pure steps: the easing curves, the glide of nodes and the camera, and the
// camera move chosen when terminal cards open or close.
import { describe, expect, it } from "vitest";
import { cameraMoveFor, type OpenCardsChange } from "./camera-moves";
import { cameraStep, easeInOutCubic, easeOutCubic, glideStep, progressAt, sameTargets } from "./map-motion";

describe("easing", () => {
  it.each([
    [0, 0, 0],
    [0.5, 0.875, 0.5],
    [0.25, 1 - 0.75 ** 3, 4 * 0.25 ** 3],
    [0.75, 1 - 0.25 ** 3, 1 - 0.5 ** 3 / 2],
    [1, 1, 1],
  ])("at %d the glide is at %d and the camera at %d", (t, glide, camera) => {
    expect(easeOutCubic(t)).toBeCloseTo(glide, 10);
    expect(easeInOutCubic(t)).toBeCloseTo(camera, 10);
  });

  it.each([
    [1000, 1000, 0],
    [1000, 1090, 0.5],
    [1000, 1180, 1],
    [1000, 1500, 1],
    [1000, 990, 0],
  ])("a 180 ms motion begun at %d is %d done at %d", (start, now, want) => {
    expect(progressAt(start, now, 180)).toBe(want);
  });
});

describe("gliding", () => {
  const from = new Map([
    ["a", { x: 0, y: 0 }],
    ["dragged", { x: 0, y: 0 }],
    ["gone", { x: 5, y: 5 }],
  ]);
  const to = new Map([
    ["a", { x: 100, y: -40 }],
    ["dragged", { x: 50, y: 50 }],
    ["new", { x: 7, y: 8 }],
  ]);

  it("moves known nodes part of the way; new and dragged nodes stand at their targets; gone nodes leave", () => {
    const drawn = glideStep(from, to, 0.25, "dragged");
    expect(Object.fromEntries(drawn)).toEqual({ a: { x: 25, y: -10 }, dragged: { x: 50, y: 50 }, new: { x: 7, y: 8 } });
    expect(glideStep(from, to, 1, null).get("a")).toEqual({ x: 100, y: -40 });
  });

  it("compares targets but for the dragged node", () => {
    const moved = new Map(to).set("dragged", { x: 0, y: 0 });
    expect(sameTargets(to, moved, "dragged")).toBe(true);
    expect(sameTargets(to, moved, null)).toBe(false);
    expect(sameTargets(to, new Map(to).set("a", { x: 100, y: -41 }), "dragged")).toBe(false);
    expect(sameTargets(to, new Map([["a", { x: 100, y: -40 }]]), null)).toBe(false);
  });

  it("moves the camera's pan and zoom together", () => {
    expect(cameraStep({ zoom: 1, x: 0, y: 0 }, { zoom: 0.5, x: 200, y: -100 }, 0.5)).toEqual({ zoom: 0.75, x: 100, y: -50 });
  });
});

describe("automatic camera moves of opened and closed cards", () => {
  const change = (over: Partial<OpenCardsChange>): OpenCardsChange => ({
    before: [],
    after: [],
    fitted: true,
    keepCamera: [],
    wasFocused: null,
    reopening: false,
    ...over,
  });
  it.each<[string, Partial<OpenCardsChange>, ReturnType<typeof cameraMoveFor>]>([
    ["one card opened is centred", { before: ["a"], after: ["a", "b"] }, { kind: "centre", key: "b" }],
    ["two cards opened at once fit everything", { after: ["a", "b"] }, { kind: "fitAll" }],
    ["closing the only card fits everything", { before: ["a"], after: [] }, { kind: "fitAll" }],
    ["a card opened again moves to the end and is centred", { before: ["a", "b"], after: ["b", "a"] }, { kind: "centre", key: "a" }],
    ["nothing changed", { before: ["a"], after: ["a"] }, { kind: "stay" }],
    ["a card opened with keepCamera after the first fit", { before: ["a"], after: ["a", "b"], keepCamera: ["b"] }, { kind: "reveal", key: "b" }],
    ["keepCamera before the first fit still centres", { after: ["b"], keepCamera: ["b"], fitted: false }, { kind: "centre", key: "b" }],
    ["keepCamera with another card closed fits everything", { before: ["a"], after: ["b"], keepCamera: ["b"] }, { kind: "fitAll" }],
    ["closing the focused card", { before: ["a", "b"], after: ["a"], wasFocused: "b" }, { kind: "stay" }],
    ["closing a card while another was focused", { before: ["a", "b"], after: ["a"], wasFocused: "a" }, { kind: "fitAll" }],
    ["saved cards being reopened", { before: ["a"], after: ["a", "b"], reopening: true }, { kind: "stay" }],
  ])("%s", (_name, over, want) => {
    expect(cameraMoveFor(change(over))).toEqual(want);
  });
});
