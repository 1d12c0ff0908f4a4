// The projects panel's actions that reach other areas: choosing a worktree or a workspace whose
// selection differs closes the browser view and the expanded section over the team.
import { beforeEach, describe, expect, it } from "vitest";
import { setInvoke } from "../bindings/runtime";
import { useBrowserStore } from "../browser/browser-store";
import { useRightPanelStore } from "../stores/right-panel-store";
import { useWorkspaceStore } from "../stores/workspace-store";
import { showWorkspace, showWorktree } from "./panel-state";

const worktree = (path: string) => ({ path, name: "main", branch: "main", head: "abc1234", baseRef: null, isMain: true, locked: false, prunable: false });

beforeEach(() => {
  setInvoke(async () => null);
  useWorkspaceStore.setState({
    loaded: true,
    activeWorkspaceId: null,
    folders: [{ id: "ws", name: "Work", parentId: null } as never],
    repos: [
      { id: "r1", name: "app", path: "/src/app", folderId: null, linkedRootId: null, missing: false },
      { id: "r2", name: "site", path: "/src/site", folderId: "ws", linkedRootId: null, missing: false },
    ] as never,
    worktrees: { r1: [worktree("/src/app")], r2: [worktree("/src/site")] } as never,
    selectedWorktreePath: "/src/app",
  });
  useBrowserStore.setState({ open: true, state: { ...useBrowserStore.getState().state, status: "running" } });
  useRightPanelStore.getState().expandSection("changes");
});

describe("leaving the browser view from the projects panel", () => {
  it.each([
    ["choosing a worktree", () => showWorktree("/src/app")],
    ["switching to a workspace with another worktree", () => showWorkspace("ws")],
  ])("%s closes it", (_name, act) => {
    act();
    expect(useBrowserStore.getState().open).toBe(false);
    expect(useRightPanelStore.getState().expandedSection).toBeNull();
  });

  it("switching to the workspace already shown leaves it open", () => {
    showWorkspace(null);
    expect(useBrowserStore.getState().open).toBe(true);
  });
});
