import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeWorkspaceBackend, memoryStorage } from "./fake-backend";
import { folder, repo, worktree } from "./test-records";

let backend = new FakeWorkspaceBackend();
vi.mock("../ipc/bridge", () => ({
  invoke: (cmd: string, args: Record<string, unknown>) => backend.invoke(cmd, args),
  listen: vi.fn(),
  once: vi.fn(),
  emit: vi.fn(),
  emitTo: vi.fn(),
}));

async function freshModules() {
  vi.resetModules();
  vi.stubGlobal("localStorage", memoryStorage({ "vesk-ide.rightPanelOpen": "false" }));
  return {
    wiring: await import("./use-workspace-wiring"),
    shortcuts: await import("./workspace-shortcuts"),
    page: await import("./WorkspacePage"),
    workspace: (await import("../stores/workspace-store")).useWorkspaceStore,
    panel: (await import("../stores/right-panel-store")).useRightPanelStore,
  };
}

// The first import of the page compiles its whole view tree; done once here, it is not charged to
// whichever test happens to run first.
beforeAll(async () => {
  await freshModules();
}, 120_000);

beforeEach(() => {
  backend = new FakeWorkspaceBackend();
  backend.folders = [folder("W")];
  backend.repos = [repo("first", "W"), repo("second", "W")];
  backend.worktrees = { first: [worktree("/first/main")], second: [worktree("/second/main"), worktree("/second/fix")] };
});

describe("focus refresh", () => {
  it.each([
    [null, 0, true],
    [10_000, 11_000, false],
    [10_000, 11_999, false],
    [10_000, 12_000, true],
  ])("after a refresh at %s, a focus at %i refreshes: %s", async (last, now, expected) => {
    const { wiring } = await freshModules();
    expect(wiring.focusRefreshDue(last, now)).toBe(expected);
  });

  it("two focus events a second apart read the structure and the worktrees once", async () => {
    const { wiring } = await freshModules();
    await wiring.refreshOnFocus(50_000);
    await wiring.refreshOnFocus(51_000);
    expect(backend.callsOf("list_repos")).toHaveLength(1);
    expect(backend.callsOf("list_worktrees")).toHaveLength(2);
    await wiring.refreshOnFocus(52_000);
    expect(backend.callsOf("list_repos")).toHaveLength(2);
  });
});

describe("shortcuts", () => {
  it("New worktree drafts for the selected worktree's project, else the first project", async () => {
    const { shortcuts, workspace } = await freshModules();
    shortcuts.openNewWorktreeFromShortcut();
    expect(workspace.getState().draft).toBeNull();
    await workspace.getState().load();
    workspace.getState().selectWorktree("/second/fix");
    shortcuts.openNewWorktreeFromShortcut();
    expect(workspace.getState().draft).toEqual({ repoId: "second", name: "", baseRef: null, error: null });
    workspace.getState().closeNewWorktree();
    workspace.setState({ selectedWorktreePath: null });
    shortcuts.openNewWorktreeFromShortcut();
    expect(workspace.getState().draft?.repoId).toBe("first");
  });

  it("Toggle files panel opens the docked panel on Files, and closes it only when it shows Files", async () => {
    const { shortcuts, panel } = await freshModules();
    shortcuts.toggleFilesPanel();
    expect(panel.getState()).toMatchObject({ dockedOpen: true, workspaceSection: "files" });
    panel.getState().selectSection("changes");
    shortcuts.toggleFilesPanel();
    expect(panel.getState()).toMatchObject({ dockedOpen: true, workspaceSection: "files" });
    shortcuts.toggleFilesPanel();
    expect(panel.getState().dockedOpen).toBe(false);
    expect(localStorage.getItem("vesk-ide.rightPanelOpen")).toBe("false");
  });
});

describe("visited worktrees", () => {
  it.each([
    ["a new selection is appended", ["/a"], "/b", ["/a", "/b"], ["/a", "/b"]],
    ["a visited selection keeps the order", ["/a", "/b"], "/a", ["/a", "/b"], ["/a", "/b"]],
    ["paths no project has are dropped", ["/a", "/gone", "/b"], "/b", ["/a", "/b"], ["/a", "/b"]],
    ["an unknown selection is not added", ["/a"], "/elsewhere", ["/a"], ["/a"]],
    ["no selection adds nothing", [], null, ["/a"], []],
  ])("%s", async (_name, visited, selected, known, expected) => {
    const { page } = await freshModules();
    expect(page.nextVisited(visited, selected, new Set(known))).toEqual(expected);
  });
});
