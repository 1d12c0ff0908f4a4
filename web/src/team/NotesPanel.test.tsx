// @vitest-environment jsdom
// The notes panel and the note card: the note's Markdown, the focus moves, the link choice kept after
// a refused link, a card selected by a click beside its text, and the expanded panel's columns.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../bindings/runtime";
import { memberFromSnapshot, withStatuses } from "./member-status";
import { NoteCard } from "./NoteCard";
import { draftKey, useNoteDrafts } from "./note-drafts";
import { NotesPanel } from "./NotesPanel";
import { useTeamStore } from "./team-store";

vi.mock("sonner", () => ({ toast: { error: vi.fn(), success: vi.fn() } }));

let width = 0;
let calls: [string, Record<string, unknown>][] = [];
let refuseLink = false;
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
  vi.stubGlobal("requestAnimationFrame", (run: () => void) => setTimeout(run, 0));
  setInvoke(async (command, args) => {
    calls.push([command, args]);
    if (command === "team_note_link" && refuseLink) throw { kind: "invalidRequest", message: "refused" };
    return command === "team_note_remove" || command === "team_note_link" ? null : [];
  });
});

afterEach(() => {
  cleanup();
  observers.length = 0;
  calls = [];
});

const nextFrame = () => act(() => new Promise((done) => setTimeout(done, 0)));

describe("note text", () => {
  it("renders GitHub-flavoured Markdown whose links and images never load in the page", async () => {
    width = 400;
    const body = "Read [the plan](https://example.com/plan) or http://example.com/raw\n\n![logo](https://example.com/logo.png)\n\n<img src='https://example.com/raw.png'> <a href='https://example.com/raw'>raw</a>\n\n- [ ] todo item\n\n| a | b |\n|---|---|\n| 1 | 2 |";
    useTeamStore.setState({ notes: [{ worktree: "/w", name: "Plan", body }], members: [], noteLinks: [], selectedNote: { worktree: "/w", name: "Plan" } });
    const { container } = render(<NotesPanel worktree="/w" />);
    const section = screen.getByRole("region", { name: "Note text" });
    expect(section.querySelector("[href]")).toBeNull();
    expect(container.querySelector("img")).toBeNull();
    expect(section.textContent).toContain("logo");
    expect(section.querySelector("input[type=checkbox]")).not.toBeNull();
    expect(section.querySelector("table")).not.toBeNull();
    fireEvent.click(screen.getByText("the plan"));
    await vi.waitFor(() => expect(calls.filter(([c]) => c === "open_link").map(([, a]) => a.url)).toEqual(["https://example.com/plan"]));
  });
});

describe("focus in the notes panel", () => {
  const notes = [
    { worktree: "/w", name: "Plan", body: "steps" },
    { worktree: "/w", name: "Risks", body: "" },
  ];
  it("goes back to the note's entry, to the title on re-choosing it, and to the new-note button when nothing is selected", async () => {
    width = 400;
    useTeamStore.setState({ notes, members: [], noteLinks: [], selectedNote: { worktree: "/w", name: "Risks" } });
    render(<NotesPanel worktree="/w" />);
    fireEvent.click(screen.getByRole("button", { name: "Back to notes" }));
    await nextFrame();
    expect(document.activeElement?.getAttribute("data-note-entry")).toBe("Risks");

    width = 900;
    cleanup();
    useTeamStore.setState({ selectedNote: { worktree: "/w", name: "Plan" } });
    render(<NotesPanel worktree="/w" expanded />);
    const entry = screen.getByText("Plan", { selector: "span" }).closest("button")!;
    entry.focus();
    fireEvent.click(entry);
    await nextFrame();
    expect(document.activeElement?.textContent).toBe("Note Plan");

    fireEvent.click(screen.getByRole("button", { name: "New note" }));
    fireEvent.click(await screen.findByRole("button", { name: "Cancel" }));
    await nextFrame();
    expect(document.activeElement?.textContent).toBe("Note Plan");

    useTeamStore.setState({ selectedNote: null });
    fireEvent.click(screen.getByRole("button", { name: "New note" }));
    fireEvent.click(await screen.findByRole("button", { name: "Cancel" }));
    await nextFrame();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "New note" }));
  });

  it("keeps the focus on the removal's buttons", async () => {
    width = 400;
    useTeamStore.setState({ notes, members: [], noteLinks: [], selectedNote: { worktree: "/w", name: "Plan" } });
    render(<NotesPanel worktree="/w" />);
    fireEvent.click(screen.getByRole("button", { name: "Remove note" }));
    await nextFrame();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Cancel" }));
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await nextFrame();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Remove note" }));
  });
});

describe("linking a note", () => {
  it("keeps the chosen agent after a refused link and clears it after a link that took effect", async () => {
    width = 400;
    const worker = withStatuses([memberFromSnapshot({
      id: "w1", worktree: "/w", kind: "agent", role: "Worker", harness: "claude", botId: null, parentId: "lead", orchestrator: false, task: "",
      acceptance: "", taskState: null, dependsOn: [], dispatchState: null, executionWorktree: null, sessionId: null, expanded: false,
      workerState: null, lastMessage: null,
    } as never)], [])[0];
    useTeamStore.setState({ notes: [{ worktree: "/w", name: "Plan", body: "" }], members: [worker], noteLinks: [], selectedNote: { worktree: "/w", name: "Plan" } });
    render(<NotesPanel worktree="/w" />);
    const select = screen.getByRole("combobox", { name: "Agent" }) as HTMLSelectElement;
    fireEvent.change(select, { target: { value: "w1" } });
    refuseLink = true;
    fireEvent.click(screen.getByRole("button", { name: "Link" }));
    await vi.waitFor(() => expect(calls.some(([c]) => c === "team_note_link")).toBe(true));
    await vi.waitFor(() => expect((screen.getByRole("button", { name: "Link" }) as HTMLButtonElement).disabled).toBe(false));
    expect(select.value).toBe("w1");
    refuseLink = false;
    fireEvent.click(screen.getByRole("button", { name: "Link" }));
    await vi.waitFor(() => expect(select.value).toBe(""));
  });
});

describe("a note card", () => {
  it.each([
    { where: "its header", target: () => screen.getByText("Plan"), selects: true },
    { where: "its text", target: () => screen.getByText("steps"), selects: false },
  ])("a click on $where selects the note: $selects", ({ target, selects }) => {
    useTeamStore.setState({ selectedNote: null });
    const note = { worktree: "/w", name: "Plan", body: "steps" };
    render(<NoteCard note={note} linkable={[]} linked={false} selected={false} onHeight={() => {}} onHandleDown={() => {}} swallowClick={() => false} />);
    fireEvent.click(target());
    expect(useTeamStore.getState().selectedNote !== null).toBe(selects);
  });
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

describe("editing a note that changes meanwhile", () => {
  it("keeps the text editing began from when Save anyway meets another change", async () => {
    width = 400;
    const saveNote = useTeamStore.getState().saveNote;
    const expected: (string | null)[] = [];
    useTeamStore.setState({
      notes: [{ worktree: "/w", name: "Plan", body: "theirs" }],
      members: [],
      noteLinks: [],
      selectedNote: { worktree: "/w", name: "Plan" },
      saveNote: async (_worktree, _name, given) => {
        expected.push(given);
        return "conflict";
      },
    });
    useNoteDrafts.setState({ edits: { [draftKey("/w", "Plan")]: { base: "mine at first", text: "my edit", conflict: true, saving: false } } });
    try {
      render(<NotesPanel worktree="/w" />);
      fireEvent.click(screen.getByRole("button", { name: "Save anyway" }));
      await vi.waitFor(() => expect(useNoteDrafts.getState().edits[draftKey("/w", "Plan")].saving).toBe(false));
      expect(expected).toEqual(["theirs"]);
      expect(useNoteDrafts.getState().edits[draftKey("/w", "Plan")]).toEqual({ base: "mine at first", text: "my edit", conflict: true, saving: false });
    } finally {
      useTeamStore.setState({ saveNote });
      useNoteDrafts.setState({ edits: {} });
    }
  });
});
