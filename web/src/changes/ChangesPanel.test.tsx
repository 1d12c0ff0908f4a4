// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useEditorStore } from "../editor/editor-store";
import type { BranchSync, ChangedFile, ChangeKind } from "../ipc/types";
import { useDialogStore } from "../stores/dialog-store";
import { useBranchStore } from "./branch-store";
import { ChangesPanel } from "./ChangesPanel";
import { useChangesStore, type WorktreeChanges } from "./changes-store";
import { useCommitFormStore } from "./commit-form-store";
import DiscardDialog from "./DiscardDialog";
import { usePanelViewStore } from "./panel-view-store";
import { scriptedBackend, settle } from "./testing/backend";

const W = "/repos/app";
const SYNC: BranchSync = { branch: "main", upstream: "origin/main", remote: "origin", ahead: 0, behind: 0, rewritten: false };

function file(path: string, staged: ChangeKind | null, unstaged: ChangeKind | null, added = 1, removed = 0): ChangedFile {
  const lines = { added, removed };
  return { path, originalPath: null, staged, unstaged, stagedLines: staged && lines, unstagedLines: unstaged && lines };
}

const FILES = [file("src/a.ts", "modified", null, 2, 1), file("b.md", null, "modified", 3, 0), file("new.txt", null, "untracked"), file("tmp/x.log", null, "untracked")];

async function show(changes: WorktreeChanges | null, sync: Partial<BranchSync> = {}, worktreePath: string | null = W) {
  useChangesStore.setState({ byWorktree: changes ? { [W]: changes } : {} });
  // The panel reads the branch again when it shows: the back end answers the same state.
  backend = scriptedBackend({ get_branch_sync: () => ({ ...SYNC, ...sync }), list_commits: () => [], agent_presets: () => [] });
  useBranchStore.setState({ sync: {}, commits: {}, commitFiles: {} });
  render(
    <>
      <ChangesPanel worktreePath={worktreePath} mode="compact" />
      <DiscardDialog />
    </>,
  );
  await act(settle);
}

const ready = (files: ChangedFile[]): WorktreeChanges => ({ files, status: "ready", error: null, version: 3 });
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

let backend: ReturnType<typeof scriptedBackend>;
beforeEach(() => {
  useCommitFormStore.setState({ drafts: {}, forms: {} });
  useEditorStore.setState({ files: {}, activeFile: {} });
  usePanelViewStore.setState({ view: "changes", collapsed: {} });
  useDialogStore.setState({ discardTarget: null });
});
afterEach(cleanup);

describe("the changes panel", () => {
  it.each([
    { name: "without a worktree", changes: null, path: null, text: "Select a worktree to see its changes." },
    { name: "before the first list", changes: null, path: W, text: "Reading changes…" },
    { name: "with an empty list", changes: ready([]), path: W, text: "No changes in this worktree." },
    {
      name: "when nothing could be read",
      changes: { files: [], status: "error", error: "not a git repository", version: 0 } as WorktreeChanges,
      path: W,
      text: "Could not read the changes",
    },
  ])("says so $name", async ({ changes, path, text }) => {
    await show(changes, {}, path);
    expect(screen.getByText(text)).toBeTruthy();
  });

  it("retries a failed read", async () => {
    await show({ files: [], status: "error", error: "not a git repository", version: 0 });
    expect(screen.getByText("not a git repository")).toBeTruthy();
    const before = backend.names("refresh_changes").length;
    fireEvent.click(button("Retry"));
    await act(settle);
    expect(backend.names("refresh_changes").length).toBe(before + 1);
  });

  it("lists the sections with their counts and sums the shown lines", async () => {
    await show(ready(FILES));
    expect(screen.getByText("4 files · +7 −1")).toBeTruthy();
    expect(screen.getAllByRole("group").map((g) => g.getAttribute("aria-label"))).toEqual(["Staged changes", "Changes", "Untracked files"]);
    expect(screen.getByRole("treeitem", { name: "a.ts, modified" }).title).toBe("src/a.ts\nS to unstage, Enter to open");
    expect(button("Unstage a.ts")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Discard a.ts" })).toBeNull();
  });

  it("asks before discarding a whole section, counting its paths", async () => {
    await show(ready(FILES));
    fireEvent.click(button("Discard all untracked files"));
    expect(await screen.findByRole("alertdialog", { name: "Discard 2 changes?" })).toBeTruthy();
    fireEvent.click(button("Discard"));
    await act(settle);
    expect(backend.calls.find((c) => c.cmd === "discard_changes")?.args.relativePaths).toEqual(["new.txt", "tmp/x.log"]);
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });

  it("moves focus between rows of the whole list and acts on the focused one", async () => {
    await show(ready(FILES));
    const rows = screen.getAllByRole("treeitem");
    expect(rows.map((row) => row.tabIndex)).toEqual([0, -1, -1, -1]);
    rows[0].focus();
    fireEvent.keyDown(rows[0], { key: "ArrowDown" });
    expect(document.activeElement).toBe(rows[1]);
    fireEvent.keyDown(rows[1], { key: "End" });
    expect(document.activeElement).toBe(rows[3]);
    fireEvent.keyDown(rows[3], { key: "Home" });
    expect(document.activeElement).toBe(rows[0]);

    fireEvent.keyDown(rows[1], { key: "s" });
    await act(settle);
    expect(backend.calls.find((c) => c.cmd === "stage_change")?.args.relativePath).toBe("b.md");
    fireEvent.keyDown(rows[1], { key: "Enter" });
    expect(useEditorStore.getState().files[W]?.[0]).toMatchObject({ path: "b.md", preview: false, changeSection: "changes", view: "diff" });
    expect(rows[1].getAttribute("aria-selected")).toBe("true");
    expect(rows[0].getAttribute("aria-selected")).toBe("false");
  });

  it("keeps the keyboard on a file that S moves to another section, with its buttons next in the tab order", async () => {
    await show(ready(FILES));
    const row = screen.getByRole("treeitem", { name: "b.md, modified" });
    row.focus();
    expect(row.getAttribute("aria-keyshortcuts")).toContain("S");
    fireEvent.keyDown(row, { key: "s" });
    await act(settle);
    // The refreshed list has the file staged: its row is a new one, in another section.
    act(() => useChangesStore.setState({ byWorktree: { [W]: ready([file("src/a.ts", "modified", null, 2, 1), file("b.md", "modified", null, 3, 0)]) } }));
    const moved = document.activeElement as HTMLElement;
    expect(moved.dataset.changePath).toBe("b.md");
    expect(moved.closest("[role=group]")?.getAttribute("aria-label")).toBe("Staged changes");
    expect(moved.tabIndex).toBe(0);
    expect(within(moved).getByRole("button", { name: "Unstage b.md" }).tabIndex).toBe(0);
    expect(within(screen.getByRole("treeitem", { name: "a.ts, modified" })).getByRole("button", { name: "Unstage a.ts" }).tabIndex).toBe(-1);
  });

  it.each([
    { name: "nothing staged and up to date", files: [file("b.md", null, "modified")], sync: {}, summary: "", label: "Commit", enabled: false, status: "Stage a file to commit." },
    { name: "staged but no summary", files: FILES, sync: {}, summary: "", label: "Commit", enabled: false, status: null },
    { name: "staged with a summary", files: FILES, sync: { ahead: 2 }, summary: "Add a", label: "Commit", enabled: true, status: null },
    { name: "nothing staged, ahead", files: [], sync: { ahead: 2 }, summary: "", label: "Push", enabled: true, status: "2 commits to push to origin" },
    { name: "nothing staged, rewritten", files: [], sync: { ahead: 1, behind: 1, rewritten: true }, summary: "", label: "Force push", enabled: true, status: "origin holds old copies of commits you rewrote. A plain push is refused." },
  ])("offers the right action: $name", async ({ files, sync, summary, label, enabled, status }) => {
    if (summary) useCommitFormStore.getState().edit(W, { summary });
    await show(ready(files), sync);
    const form = screen.getByRole("textbox", { name: "Commit summary" }).closest("form") as HTMLFormElement;
    const action = [...form.querySelectorAll("button")].at(-1) as HTMLButtonElement;
    expect([action.textContent, !action.disabled]).toEqual([label, enabled]);
    if (status) expect(screen.getByText(status)).toBeTruthy();
  });
});
