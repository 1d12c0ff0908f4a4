// @vitest-environment jsdom
// The expanded notes panel shows list and detail side by side only when its container is wide enough.
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../bindings/runtime";
import { NotesPanel } from "./NotesPanel";
import { useTeamStore } from "./team-store";

vi.mock("sonner", () => ({ toast: { error: vi.fn(), success: vi.fn() } }));

let width = 0;
const observers: (() => void)[] = [];

beforeAll(() => {
  vi.stubGlobal("matchMedia", (query: string) => ({ matches: false, media: query, addEventListener() {}, removeEventListener() {} }));
  vi.stubGlobal(
    "ResizeObserver",
    class {
      constructor(private readonly callback: () => void) {}
      observe() {
        observers.push(this.callback);
      }
      disconnect() {}
      unobserve() {}
    },
  );
  Object.defineProperty(HTMLElement.prototype, "clientWidth", { configurable: true, get: () => width });
  setInvoke(async () => []);
});

afterEach(() => {
  cleanup();
  observers.length = 0;
});

describe("expanded notes layout", () => {
  // 42 rem at the default 16 px root font is 672 px.
  it.each([
    { px: 671, selected: true, list: false, detail: true, prompt: false },
    { px: 672, selected: true, list: true, detail: true, prompt: false },
    { px: 671, selected: false, list: true, detail: false, prompt: false },
    { px: 900, selected: false, list: true, detail: false, prompt: true },
  ])("at $px px with a selection: $selected", ({ px, selected, list, detail, prompt }) => {
    width = px;
    useTeamStore.setState({
      notes: [{ worktree: "/w", name: "Plan", body: "steps" }],
      members: [],
      noteLinks: [],
      selectedNote: selected ? { worktree: "/w", name: "Plan" } : null,
    });
    render(<NotesPanel worktree="/w" expanded />);
    expect(screen.queryByRole("region", { name: "Notes" }) !== null).toBe(list);
    expect(screen.queryByText("Note Plan") !== null).toBe(detail);
    expect(screen.queryByText("Select a note to read or edit.") !== null).toBe(prompt);
  });

  it("follows the container as it resizes", () => {
    width = 400;
    useTeamStore.setState({ notes: [{ worktree: "/w", name: "Plan", body: "" }], members: [], noteLinks: [], selectedNote: null });
    render(<NotesPanel worktree="/w" expanded />);
    expect(screen.queryByText("Select a note to read or edit.")).toBeNull();
    width = 800;
    act(() => observers.forEach((notify) => notify()));
    expect(screen.getByText("Select a note to read or edit.")).toBeTruthy();
  });
});
