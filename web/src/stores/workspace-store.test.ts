import { beforeEach, describe, expect, it, vi } from "vitest";
import { FakeWorkspaceBackend, memoryStorage } from "../workspace/fake-backend";
import { folder, repo, worktree } from "../workspace/test-records";

let backend = new FakeWorkspaceBackend();
vi.mock("../ipc/bridge", () => ({
  invoke: (cmd: string, args: Record<string, unknown>) => backend.invoke(cmd, args),
  listen: vi.fn(),
  once: vi.fn(),
  emit: vi.fn(),
  emitTo: vi.fn(),
}));

/** A fresh store module over the given local storage, as a page load would start it. */
async function startPage(stored: Record<string, string> = {}) {
  vi.resetModules();
  const storage = memoryStorage(stored);
  vi.stubGlobal("localStorage", storage);
  const workspace = await import("./workspace-store");
  const icons = await import("./sidebar-icon-store");
  return { store: workspace.useWorkspaceStore, icons: icons.useSidebarIconStore, storage, module: workspace };
}

/** Two workspaces W1 (group g, collapsed) and W2, and a top-level project. */
function seed() {
  backend = new FakeWorkspaceBackend();
  backend.folders = [folder("W1"), folder("W2"), folder("g", "W1", { collapsed: true })];
  backend.repos = [repo("top"), repo("one", "g"), repo("two", "W2")];
  backend.worktrees = {
    top: [worktree("/top/main", { isMain: true })],
    one: [worktree("/one/main", { isMain: true }), worktree("/one/feature")],
    two: [worktree("/two/main", { isMain: true })],
  };
}

beforeEach(seed);

describe("first load and the stored view", () => {
  it.each([
    ["nothing stored", {}],
    ["a view that is not JSON", { "vesk-ide.workspaceView": "{oops" }],
    ["a view whose id is a number", { "vesk-ide.workspaceView": '{"id":5,"paths":{}}' }],
    ["a view without paths", { "vesk-ide.workspaceView": '{"id":"W2"}' }],
  ])("%s: starts on No workspace, then the first project with a usable worktree decides", async (_name, stored) => {
    backend.repos = [repo("one", "g"), repo("top"), repo("two", "W2")];
    const { store, storage } = await startPage(stored);
    expect(store.getState()).toMatchObject({ activeWorkspaceId: null, workspaceSelections: {}, selectedWorktreePath: null });
    await store.getState().load();
    expect(store.getState()).toMatchObject({ loaded: true, activeWorkspaceId: "W1", selectedWorktreePath: "/one/main" });
    expect(storage.getItem("vesk-ide.selectedWorktree")).toBe("/one/main");
    expect(JSON.parse(storage.getItem("vesk-ide.workspaceView") ?? "null")).toEqual({ id: "W1", paths: { W1: "/one/main" } });
  });

  it("keeps a stored selection that a project still owns, and drops non-text remembered paths", async () => {
    const { store } = await startPage({
      "vesk-ide.selectedWorktree": "/one/feature",
      "vesk-ide.workspaceView": JSON.stringify({ id: "W2", paths: { W2: "/two/main", "": 7 } }),
    });
    expect(store.getState().workspaceSelections).toEqual({ W2: "/two/main" });
    await store.getState().load();
    expect(store.getState()).toMatchObject({ activeWorkspaceId: "W1", selectedWorktreePath: "/one/feature" });
  });

  it("replaces a stored selection nobody owns with the active workspace's preferred worktree", async () => {
    const { store } = await startPage({
      "vesk-ide.selectedWorktree": "/deleted/elsewhere",
      "vesk-ide.workspaceView": JSON.stringify({ id: "W2", paths: {} }),
    });
    await store.getState().load();
    expect(store.getState()).toMatchObject({ activeWorkspaceId: "W2", selectedWorktreePath: "/two/main" });
  });

  it("keeps a project's old list when listing it fails with a command error", async () => {
    const { store } = await startPage();
    await store.getState().load();
    // The first listing of the refresh (the top-level project) fails; the others answer.
    backend.worktrees.top = [];
    backend.worktrees.two = [];
    backend.failNext("list_worktrees", { kind: "git", message: "git failed" });
    await store.getState().refreshAll();
    const lists = store.getState().worktrees;
    expect(lists.top).toHaveLength(1);
    expect(lists.two).toEqual([]);
  });
});

describe("selection and workspaces", () => {
  it("remembers a worktree per workspace and returns to it", async () => {
    const { store } = await startPage();
    await store.getState().load();
    store.getState().selectWorktree("/one/feature");
    store.getState().switchWorkspace("W2");
    expect(store.getState()).toMatchObject({ activeWorkspaceId: "W2", selectedWorktreePath: "/two/main" });
    store.getState().switchWorkspace("W1");
    expect(store.getState().selectedWorktreePath).toBe("/one/feature");
    store.getState().switchWorkspace("g");
    expect(store.getState().activeWorkspaceId).toBe("W1");
  });

  it("removing the last top-level project moves to the first workspace and forgets the project's icon", async () => {
    const { store, icons } = await startPage();
    await store.getState().load();
    store.getState().selectWorktree("/top/main");
    expect(store.getState().activeWorkspaceId).toBeNull();
    await store.getState().removeRepo("top");
    expect(store.getState().repos.map((r) => r.id)).toEqual(["one", "two"]);
    expect(store.getState().worktrees.top).toBeUndefined();
    expect(store.getState()).toMatchObject({ activeWorkspaceId: "W1", selectedWorktreePath: "/one/main" });
    expect(icons.getState().icons["project:top"]).toBeNull();
  });

  it("a new workspace becomes the active one", async () => {
    const { store } = await startPage();
    await store.getState().load();
    const created = await store.getState().createFolder("Fresh", null);
    expect(store.getState()).toMatchObject({ activeWorkspaceId: created.id, selectedWorktreePath: null });
  });

  it("adding a project into a collapsed group of the active workspace selects it and opens the group", async () => {
    const { store } = await startPage();
    await store.getState().load();
    store.getState().switchWorkspace("W1");
    backend.worktrees.r1 = [worktree("/added/main", { isMain: true })];
    const added = await store.getState().addRepo("/src/added", "g");
    expect(added.id).toBe("r1");
    expect(store.getState().selectedWorktreePath).toBe("/added/main");
    expect(backend.callsOf("set_folder_collapsed")).toEqual([{ folderId: "g", collapsed: false }]);
    expect(store.getState().folders.find((f) => f.id === "g")?.collapsed).toBe(false);
  });
});

describe("folders", () => {
  it("collapsing a linked child sends nothing and survives a structure refresh", async () => {
    backend.folders.push(
      folder("L", "W1", { sourcePath: "/disk", linkedRootId: "L" }),
      folder("Lc", "L", { sourcePath: "/disk/c", linkedRootId: "L" }),
    );
    const { store } = await startPage();
    await store.getState().load();
    await store.getState().setFolderCollapsed("Lc", true);
    await store.getState().setFolderCollapsed("L", true);
    expect(backend.callsOf("set_folder_collapsed")).toEqual([{ folderId: "L", collapsed: true }]);
    await store.getState().refreshStructure();
    const collapsed = Object.fromEntries(store.getState().folders.map((f) => [f.id, f.collapsed]));
    expect(collapsed).toMatchObject({ L: true, Lc: true });
  });

  it("a failed collapse write reloads the structure and is raised", async () => {
    const { store } = await startPage();
    await store.getState().load();
    backend.failNext("set_folder_collapsed", { kind: "storage", message: "disk full" });
    await expect(store.getState().setFolderCollapsed("W2", true)).rejects.toMatchObject({ kind: "storage", message: "disk full" });
    expect(store.getState().folders.find((f) => f.id === "W2")?.collapsed).toBe(false);
  });
});

describe("worktree creation", () => {
  it("shows the trimmed name while pending, sends the name as typed and selects the new worktree", async () => {
    const { store } = await startPage();
    await store.getState().load();
    store.getState().toggleRepo("two");
    const done = store.getState().createWorktree({ repoId: "two", name: "  fix-login ", baseRef: "main", error: null });
    expect(store.getState().pending).toEqual([{ id: expect.stringMatching(/^pending-\d+$/), repoId: "two", name: "fix-login" }]);
    expect(store.getState().draft).toBeNull();
    expect(store.getState().collapsedRepoIds.two).toBe(false);
    await done;
    expect(backend.callsOf("create_worktree")).toEqual([{ repoId: "two", name: "  fix-login ", baseRef: "main" }]);
    expect(store.getState().pending).toEqual([]);
    expect(store.getState().selectedWorktreePath).toBe("/wt/fix-login");
  });

  it.each([
    ["a refusal reopens the draft with the message", "invalidName", false],
    ["a storage failure after git made it also reads the list again", "storage", true],
  ])("%s", async (_name, kind, relisted) => {
    const { store } = await startPage();
    await store.getState().load();
    const listingsBefore = backend.callsOf("list_worktrees").length;
    const message = "the worktree was created, but its record could not be saved";
    backend.failNext("create_worktree", { kind: kind as "storage", message });
    await store.getState().createWorktree({ repoId: "two", name: " x ", baseRef: null, error: null });
    expect(store.getState().draft).toEqual({ repoId: "two", name: " x ", baseRef: null, error: message });
    expect(store.getState().pending).toEqual([]);
    expect(backend.callsOf("list_worktrees").length - listingsBefore).toBe(relisted ? 1 : 0);
  });

  it("removing the selected worktree selects another one of the workspace", async () => {
    const { store } = await startPage();
    await store.getState().load();
    store.getState().selectWorktree("/one/feature");
    const result = await store.getState().removeWorktree("one", "/one/feature", false);
    expect(result.branchDeleted).toBe(true);
    expect(store.getState().selectedWorktreePath).toBe("/one/main");
  });
});
