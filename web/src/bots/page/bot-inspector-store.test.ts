// @vitest-environment jsdom
// The work panel's layout: when it docks, how wide it is, what is read from and kept in local
// storage, and what toggling does in either layout.
import { beforeEach, describe, expect, it } from "vitest";
import { createInspectorStore, panelLayout } from "./bot-inspector-store";

beforeEach(() => {
  localStorage.clear();
});

describe("panel layout", () => {
  it.each([
    // page width, preferred width → docks, maximum, width
    [1000, 440, { docks: true, max: 440, width: 440 }],
    [1000, 328, { docks: true, max: 440, width: 328 }],
    [800, 328, { docks: true, max: 300, width: 300 }],
    [772, 328, { docks: true, max: 272, width: 272 }],
    [771, 328, { docks: false, max: 272, width: 272 }],
    [700, 328, { docks: false, max: 272, width: 272 }],
  ])("a %i px page with %i preferred", (page, preferred, expected) => {
    expect(panelLayout(page, preferred)).toEqual(expected);
  });
});

describe("stored preferences", () => {
  it.each([
    ["500", 328],
    ["300", 300],
    ["271", 328],
    ["wide", 328],
    ["", 328],
  ])("a stored width of %j reads as %i", (stored, width) => {
    localStorage.setItem("vesk.bots.inspectorWidth", stored);
    expect(createInspectorStore().getState().preferredWidth).toBe(width);
  });

  it("copies the older open key once, and is closed without either", () => {
    expect(createInspectorStore().getState().pinned).toBe(false);
    localStorage.setItem("vesk.bots.threadsOpen", "true");
    expect(createInspectorStore().getState().pinned).toBe(true);
    expect(localStorage.getItem("vesk.bots.inspectorOpen")).toBe("true");
    localStorage.setItem("vesk.bots.inspectorOpen", "false");
    expect(createInspectorStore().getState().pinned).toBe(false);
  });

  it("resizing rounds and clamps, and stores only when asked", () => {
    const store = createInspectorStore();
    store.getState().resize(301.6, false);
    expect(store.getState().preferredWidth).toBe(302);
    expect(localStorage.getItem("vesk.bots.inspectorWidth")).toBeNull();
    store.getState().resize(900, true);
    expect(store.getState().preferredWidth).toBe(440);
    expect(localStorage.getItem("vesk.bots.inspectorWidth")).toBe("440");
    store.getState().resize(10, true);
    expect(store.getState().preferredWidth).toBe(272);
  });
});

describe("toggling", () => {
  it("a docked panel flips and keeps its open state; a narrow page opens the overlay, which docking closes", () => {
    const store = createInspectorStore();
    store.getState().measure(1000);
    store.getState().toggle();
    expect(store.getState()).toMatchObject({ pinned: true, drawer: false });
    expect(localStorage.getItem("vesk.bots.inspectorOpen")).toBe("true");

    store.getState().measure(700);
    store.getState().toggle();
    expect(store.getState()).toMatchObject({ pinned: true, drawer: true });
    store.getState().measure(0);
    expect(store.getState()).toMatchObject({ workspaceWidth: 700, drawer: true });
    store.getState().measure(1200);
    expect(store.getState().drawer).toBe(false);
  });
});
