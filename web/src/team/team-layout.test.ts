import { describe, expect, it } from "vitest";
import {
  automaticZoomLimits,
  boxesToFit,
  extraRowsForDrag,
  fitCamera,
  monotoneFit,
  noteKey,
  noteSlotsForDrag,
  placeTopRow,
  resolveOverlaps,
  routeNoteLine,
  siblingOrderForDrag,
  simplifyPath,
  teamLines,
  treeLayout,
  type LayoutInput,
  type LayoutMember,
} from "./team-layout";

const orch = (id: string, parentId: string | null = null): LayoutMember => ({ id, parentId, orchestrator: true });
const agent = (id: string, parentId: string | null = null): LayoutMember => ({ id, parentId, orchestrator: false });

function layout(members: LayoutMember[], extra: Partial<LayoutInput> = {}) {
  const positions = treeLayout({
    members,
    expanded: new Set(members.filter((m) => m.orchestrator).map((m) => m.id)),
    extraRows: {},
    siblingOrder: {},
    pairs: [],
    openWidths: {},
    ...extra,
  });
  return Object.fromEntries([...positions].map(([k, p]) => [k, [p.x, p.y]]));
}

describe("tree layout", () => {
  it.each([
    {
      name: "a root with three children centres the root and spreads the children",
      members: [orch("r"), agent("a", "r"), agent("b", "r"), agent("c", "r")],
      extra: {},
      want: { r: [-111, 0], a: [-367, 177], b: [-111, 177], c: [145, 177] },
    },
    {
      name: "two extra rows put a child three rows below its parent",
      members: [orch("r"), agent("a", "r")],
      extra: { extraRows: { a: 2 } },
      want: { r: [-111, 0], a: [-111, 531] },
    },
    {
      name: "a second root block starts 98 right of the first block's right edge",
      members: [orch("r"), agent("a", "r"), agent("b", "r"), orch("s")],
      extra: {},
      want: { r: [-111, 0], a: [-239, 177], b: [17, 177], s: [337, 0] },
    },
    {
      name: "a member paired with a root sits one pitch right of it",
      members: [orch("r"), agent("p")],
      extra: { pairs: [{ a: "p", b: "r" }] },
      want: { r: [-111, 0], p: [145, 0] },
    },
    {
      name: "a paired member listed before the root sits left of it",
      members: [orch("r"), agent("p")],
      extra: { pairs: [{ a: "p", b: "r" }], siblingOrder: { "": ["p", "r"] } },
      want: { r: [-111, 0], p: [-367, 0] },
    },
    {
      name: "an unpaired member goes to a stray block below everything, centred under it",
      members: [orch("r"), agent("a", "r"), agent("b", "r"), agent("s")],
      extra: {},
      want: { r: [-111, 0], a: [-239, 177], b: [17, 177], s: [-111, 354] },
    },
    {
      name: "ended members of the stray block come after the live ones",
      members: [agent("s1"), agent("e1"), agent("e2"), agent("s2")],
      extra: { ended: new Set(["e1", "e2"]) },
      want: { s1: [-495, 0], s2: [-239, 0], e1: [17, 0], e2: [273, 0] },
    },
    {
      name: "an open 480-wide terminal on the parent shifts its children by 129",
      members: [orch("r"), agent("a", "r")],
      extra: { openWidths: { r: 480 } },
      want: { r: [-111, 0], a: [18, 177] },
    },
    {
      name: "children of a collapsed member are not on the map",
      members: [orch("r"), agent("a", "r")],
      extra: { expanded: new Set<string>() },
      want: { r: [-111, 0] },
    },
    {
      name: "a member whose parent does not exist is not on the map",
      members: [orch("r"), agent("a", "gone")],
      extra: {},
      want: { r: [-111, 0] },
    },
    {
      name: "the sibling order decides the children's order",
      members: [orch("r"), agent("a", "r"), agent("b", "r")],
      extra: { siblingOrder: { r: ["b", "a"] } },
      want: { r: [-111, 0], b: [-239, 177], a: [17, 177] },
    },
  ])("$name", ({ members, extra, want }) => {
    expect(layout(members, extra as Partial<LayoutInput>)).toEqual(want);
  });

  it("pools crowded wishes into the nearest non-decreasing fit", () => {
    expect(monotoneFit([0, -256, 0])).toEqual([-128, -128, 0]);
    expect(monotoneFit([1, 2, 3])).toEqual([1, 2, 3]);
  });
});

describe("drags", () => {
  const members = [orch("r"), agent("a", "r"), agent("b", "r"), agent("c", "r")];
  const input = { members, expanded: new Set(["r"]), extraRows: {}, siblingOrder: {}, pairs: [], openWidths: {} };
  const positions = treeLayout(input);

  it.each([
    { name: "the natural row", y: 177, want: 0 },
    { name: "one row lower", y: 354, want: 1 },
    { name: "near the next row rounds to it", y: 450, want: 2 },
    { name: "above the parent stays at 0", y: -200, want: 0 },
  ])("extra rows: $name", ({ y, want }) => {
    expect(extraRowsForDrag(members[1], y, positions)).toBe(want);
  });

  it("a root gets no extra rows", () => {
    expect(extraRowsForDrag(members[0], 800, positions)).toBe(0);
  });

  it.each([
    { name: "dropped between b and c", dragged: "a", x: 100, want: ["b", "a", "c"] },
    { name: "dropped right of every sibling", dragged: "a", x: 400, want: ["b", "c", "a"] },
    { name: "dropped left of every sibling", dragged: "c", x: -500, want: ["c", "a", "b"] },
  ])("sibling order: $name", ({ dragged, x, want }) => {
    expect(siblingOrderForDrag(input, dragged, x, positions).r).toEqual(want);
  });

  it("a drop that keeps the order returns the same object", () => {
    const order = { r: ["a", "b", "c"] };
    expect(siblingOrderForDrag({ ...input, siblingOrder: order }, "b", -100, positions)).toBe(order);
  });

  it("a paired root dragged left of its partner comes first in the roots' order", () => {
    const paired = { members: [orch("r"), agent("p")], pairs: [{ a: "p", b: "r" }], siblingOrder: {} };
    const at = treeLayout({ ...paired, expanded: new Set(["r"]), extraRows: {}, openWidths: {} });
    expect(siblingOrderForDrag(paired, "p", -400, at)[""]).toEqual(["p", "r"]);
    expect(siblingOrderForDrag(paired, "p", 400, at)).toBe(paired.siblingOrder);
  });
});

describe("notes in the top row", () => {
  const positions = new Map([
    ["r", { x: -111, y: 0 }],
    ["a", { x: -111, y: 177 }],
  ]);
  const width = () => 222;

  it("notes without slots follow the top-row members in name order, 34 apart", () => {
    const placed = placeTopRow(positions, width, [noteKey("alpha"), noteKey("beta")], []);
    expect(placed.get(noteKey("alpha"))).toEqual({ x: 145, y: 0 });
    expect(placed.get(noteKey("beta"))).toEqual({ x: 401, y: 0 });
    expect(placed.get("a")).toEqual({ x: -111, y: 177 });
  });

  it("a note dropped left of every member leads the row, 256 left of the leftmost member", () => {
    const notes = [noteKey("alpha"), noteKey("beta")];
    const slots = noteSlotsForDrag(positions, width, notes, [], noteKey("beta"), -400);
    expect(slots).toEqual([
      { note: noteKey("beta"), after: null },
      { note: noteKey("alpha"), after: "r" },
    ]);
    const placed = placeTopRow(positions, width, notes, slots);
    expect(placed.get(noteKey("beta"))).toEqual({ x: -367, y: 0 });
    expect(placed.get("r")).toEqual({ x: -111, y: 0 });
  });

  it("a drop that keeps the slots returns the same list", () => {
    const slots = [{ note: noteKey("alpha"), after: "r" }];
    expect(noteSlotsForDrag(positions, width, [noteKey("alpha")], slots, noteKey("alpha"), 150)).toBe(slots);
  });
});

describe("overlap pass", () => {
  it("a 300-high card in row 0 pushes row 1 to 24 below its bottom", () => {
    const result = resolveOverlaps([
      { key: "r", x: -240, y: 0, width: 480, height: 300 },
      { key: "a", x: -111, y: 177, width: 222, height: 118 },
    ]);
    expect(result.get("a")).toEqual({ x: -111, y: 324 });
  });

  it("cards of one row are pushed apart and the row stays centred", () => {
    const result = resolveOverlaps([
      { key: "a", x: 0, y: 0, width: 222, height: 118 },
      { key: "b", x: 100, y: 0, width: 222, height: 118 },
    ]);
    // b moves to 246; the row's right edge grew by 146, so the row shifts back by 73.
    expect(result.get("a")).toEqual({ x: -73, y: 0 });
    expect(result.get("b")).toEqual({ x: 173, y: 0 });
  });
});

describe("lines", () => {
  it("draws tree, pair, note and wait lines only between nodes on the map", () => {
    const members = [
      { id: "r", parentId: null, dependsOn: [] },
      { id: "a", parentId: "r", dependsOn: ["b"] },
      { id: "b", parentId: "r", dependsOn: [] },
      { id: "hidden", parentId: "r", dependsOn: ["a"] },
    ];
    const lines = teamLines(
      members,
      new Set(["r", "a", "b"]),
      [{ a: "b", b: "a" }, { a: "a", b: "hidden" }],
      ["plan"],
      [
        { worktree: "/w", note: "plan", memberId: "a" },
        { worktree: "/w", note: "other", memberId: "a" },
      ],
    );
    expect(lines.map((l) => `${l.kind} ${l.id}`)).toEqual(["tree r-a", "tree r-b", "pair a|b", "note note:plan->a", "wait wait:b->a"]);
  });
});

describe("camera fit", () => {
  it.each([
    { name: "nothing to fit", boxes: [], want: { zoom: 1, x: 0, y: 0 } },
    {
      name: "a small card is centred at the zoom limit",
      boxes: [{ x: 0, y: 0, width: 100, height: 100 }],
      want: { zoom: 1.1, x: 445, y: 245 },
    },
    {
      name: "a wide row zooms out to fit the width",
      boxes: [
        { x: 0, y: 0, width: 100, height: 100 },
        { x: 1900, y: 0, width: 100, height: 100 },
      ],
      want: { zoom: 0.482, x: 18, y: 275.9 },
    },
  ])("$name", ({ boxes, want }) => {
    const camera = fitCamera(boxes, { width: 1000, height: 600 }, { x: 18, y: 52 }, { min: 0.2, max: 1.1 });
    expect(camera.zoom).toBeCloseTo(want.zoom, 3);
    expect(camera.x).toBeCloseTo(want.x, 1);
    expect(camera.y).toBeCloseTo(want.y, 1);
  });
});

describe("the boxes of an automatic fit", () => {
  // Open terminal cards side by side in one row, 504 units apart; a 1000 × 600 view.
  const card = (i: number, ended: boolean) => ({ box: { x: i * 504, y: 0, width: 480, height: 300 }, ended });
  const row = (ended: boolean[]) => ended.map((e, i) => card(i, e));
  const fit = (boxes: ReturnType<typeof row>) => boxesToFit(boxes, { width: 1000, height: 600 }, { x: 18, y: 52 }, { min: 0.2, max: 1.1 });
  it.each<{ name: string; ended: boolean[]; want: number[] }>([
    { name: "seven ended shells leave the fit to the live card", ended: [true, true, true, true, true, true, true, false], want: [7] },
    { name: "an ended card that leaves every card readable stays in", ended: [true, false], want: [0, 1] },
    { name: "with only ended cards, all of them", ended: [true, true, true, true], want: [0, 1, 2, 3] },
    { name: "without ended cards, all of them", ended: [false, false, false, false, false, false], want: [0, 1, 2, 3, 4, 5] },
    // Live cards on both sides of the ended ones: both, even where that zoom is far.
    { name: "live cards apart are all kept", ended: [false, true, true, true, true, true, true, true, false], want: [0, 8] },
    { name: "three live cards among ended ones are all kept", ended: [true, true, true, true, true, false, true, false, false], want: [5, 7, 8] },
  ])("$name", ({ ended, want }) => {
    const boxes = row(ended);
    expect(fit(boxes)).toEqual(want.map((i) => boxes[i].box));
  });

  it("keeps the notes with the live cards", () => {
    const note = { box: { x: 2000, y: -200, width: 222, height: 96 }, ended: false, note: true };
    const boxes = [...row([true, true, true, false, true]), note];
    expect(fit(boxes)).toEqual([boxes[3].box, note.box]);
  });
});

describe("automatic zoom limits", () => {
  const limits = { min: 0.2, max: 1.1 };
  it.each([
    { name: "a normal window keeps the fit's limits", chosen: 1.4, small: false, want: limits },
    { name: "a small window keeps 100 % until the person zooms", chosen: 1, small: true, want: { min: 1, max: 1.1 } },
    { name: "a small window keeps a closer zoom the person chose", chosen: 1.3, small: true, want: { min: 1.3, max: 1.3 } },
    { name: "a small window keeps a farther zoom the person chose", chosen: 0.5, small: true, want: { min: 0.5, max: 1.1 } },
  ])("$name", ({ chosen, small, want }) => {
    expect(automaticZoomLimits(limits, chosen, small)).toEqual(want);
  });
});

describe("note line routes", () => {
  const note = { x: 0, y: 0, width: 222, height: 96 };
  const member = { x: 400, y: 0, width: 222, height: 118 };

  it("runs across at the stub height nearest both ends when nothing is in the way", () => {
    expect(routeNoteLine(note, member, [])).toEqual([
      { x: 222, y: 48 },
      { x: 390, y: 48 },
      { x: 390, y: 59 },
      { x: 400, y: 59 },
    ]);
  });

  it("goes over a card that sits between the two", () => {
    const between = { x: 260, y: 20, width: 100, height: 60 };
    const route = routeNoteLine(note, member, [between]) as { x: number; y: number }[];
    expect(route).not.toBeNull();
    const levels = route.filter((p, i) => i > 0 && route[i - 1].y === p.y).map((p) => p.y);
    expect(levels.some((y) => y <= 14 || y >= 86)).toBe(true);
  });

  it("is hidden when a card covers the member's side", () => {
    const blocker = { x: 380, y: 40, width: 30, height: 40 };
    expect(routeNoteLine(note, member, [blocker])).toBeNull();
  });

  it("leaves the note's left side for a member on its left", () => {
    const route = routeNoteLine({ x: 500, y: 0, width: 222, height: 96 }, { x: 0, y: 0, width: 222, height: 96 }, []);
    expect(route?.[0]).toEqual({ x: 500, y: 48 });
    expect(route?.at(-1)).toEqual({ x: 222, y: 48 });
  });

  it("simplifies repeated and collinear points", () => {
    expect(simplifyPath([{ x: 0, y: 0 }, { x: 5, y: 0 }, { x: 5, y: 0 }, { x: 9, y: 0 }, { x: 9, y: 4 }])).toEqual([
      { x: 0, y: 0 },
      { x: 9, y: 0 },
      { x: 9, y: 4 },
    ]);
  });
});
