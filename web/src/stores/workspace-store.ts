// The front end's one source of truth for the project tree: projects, the folders they are arranged
// in, each project's worktrees, the active workspace and the selected worktree. Views read it and
// change the tree only through its operations.
import { create } from "zustand";
import { invoke } from "../ipc/bridge";
import { commands, IpcRequestError, toResult, unwrapResult, type Result } from "../ipc/ipc-result";
import { errorMessage } from "../ipc/error-message";
import type { Folder, RemoveWorktreeResult, Repo, WorktreeInfo } from "../ipc/types";
import { runBounded } from "../lib/bounded-parallel";
import { useSidebarIconStore } from "./sidebar-icon-store";
import {
  buildScopes,
  findScope,
  isLinkedChild,
  ownerOfWorktree,
  preferredWorktree,
  refreshOrder,
  type Scope,
  type Scopes,
} from "../workspace/project-tree";
import { readSelectedWorktree, readWorkspaceView, workspaceKey, writeView } from "../workspace/workspace-view";
import { isSshProjectId } from "../workspace/worktree-key";

export type WorktreeDraft = { repoId: string; name: string; baseRef: string | null; error: string | null };
export type PendingWorktree = { id: string; repoId: string; name: string };
type WorktreeLists = Record<string, WorktreeInfo[]>;

/** Worktree listings in flight per refresh, and how many answers are buffered before a write. */
const LISTING_LIMIT = 6;
const LISTING_BATCH = 8;

export type WorkspaceState = {
  loaded: boolean;
  repos: Repo[];
  folders: Folder[];
  worktrees: WorktreeLists;
  /** Projects shown collapsed; in memory only. */
  collapsedRepoIds: Record<string, boolean>;
  selectedWorktreePath: string | null;
  /** The active workspace's folder id; null is "No workspace". */
  activeWorkspaceId: string | null;
  /** The worktree remembered per workspace key ("" for "No workspace"). */
  workspaceSelections: Record<string, string>;
  pending: PendingWorktree[];
  draft: WorktreeDraft | null;

  selectWorktree(path: string): void;
  switchWorkspace(id: string | null): void;
  toggleRepo(repoId: string): void;

  load(): Promise<void>;
  refreshStructure(): Promise<void>;
  refreshAll(): Promise<void>;
  refreshWorktrees(repoId: string): Promise<void>;

  addRepo(path: string, folderId?: string | null): Promise<Repo>;
  createProject(parentPath: string, name: string, folderId?: string | null): Promise<Repo>;
  removeRepo(repoId: string): Promise<void>;
  moveRepo(repoId: string, folderId: string | null): Promise<void>;

  createFolder(name: string, parentId: string | null, sourcePath?: string | null): Promise<Folder>;
  renameFolder(folderId: string, name: string): Promise<Folder>;
  moveFolder(folderId: string, parentId: string | null): Promise<void>;
  deleteFolder(folderId: string): Promise<void>;
  unlinkFolder(folderId: string): Promise<void>;
  rescanLinkedFolder(folderId: string): Promise<boolean>;
  setFolderCollapsed(folderId: string, collapsed: boolean): Promise<void>;

  openNewWorktree(repoId: string): void;
  closeNewWorktree(): void;
  createWorktree(draft: WorktreeDraft): Promise<void>;
  removeWorktree(repoId: string, worktreePath: string, force: boolean): Promise<RemoveWorktreeResult>;
  cleanUpMergedWorktree(repoId: string, worktreePath: string): Promise<RemoveWorktreeResult>;
};

// Whether a workspace view was stored when the page started: without one the first load picks the
// workspace of the first project that has a usable worktree.
const storedView = readWorkspaceView();
let hadStoredView = storedView !== null;
let pendingCounter = 0;

/** The workspace view of the current lists. */
export function selectScopes(state: Pick<WorkspaceState, "folders" | "repos">): Scopes {
  return buildScopes(state.folders, state.repos);
}

/** The active scope, falling back to "No workspace" when the active id names no workspace. */
export function selectActiveScope(state: Pick<WorkspaceState, "folders" | "repos" | "activeWorkspaceId">): Scope {
  const scopes = selectScopes(state);
  return findScope(scopes, state.activeWorkspaceId) ?? scopes.noWorkspace;
}

/** The selected worktree's record and its project, when a project owns it. */
export function selectSelectedWorktree(
  state: Pick<WorkspaceState, "repos" | "worktrees" | "selectedWorktreePath">,
): { repo: Repo; worktree: WorktreeInfo } | null {
  const path = state.selectedWorktreePath;
  if (path === null) return null;
  const repo = ownerOfWorktree(state.repos, state.worktrees, path);
  const worktree = repo ? (state.worktrees[repo.id] ?? []).find((w) => w.path === path) : undefined;
  return repo && worktree ? { repo, worktree } : null;
}

/** Runs a command and answers its data; a command's rejection is thrown as an `IpcRequestError`. */
function call<T>(result: Promise<Result<T>>): Promise<T> {
  return unwrapResult(result);
}

export const useWorkspaceStore = create<WorkspaceState>((set, get) => {
  /** Sets the active workspace and the selected worktree, and keeps both in local storage. */
  function setView(workspaceId: string | null, path: string | null) {
    const state = get();
    const key = workspaceKey(workspaceId);
    let selections = state.workspaceSelections;
    if (path !== null && selections[key] !== path) selections = { ...selections, [key]: path };
    if (
      state.activeWorkspaceId !== workspaceId ||
      state.selectedWorktreePath !== path ||
      state.workspaceSelections !== selections
    ) {
      set({ activeWorkspaceId: workspaceId, selectedWorktreePath: path, workspaceSelections: selections });
    }
    writeView(path, { id: workspaceId, paths: selections });
  }

  /** Brings the active workspace and selection in line with the current tree. */
  function reconcile(firstLoad: boolean) {
    const state = get();
    const scopes = selectScopes(state);
    const selected = state.selectedWorktreePath;
    const owner = selected !== null ? ownerOfWorktree(state.repos, state.worktrees, selected) : null;
    const ownerWorkspace = owner ? { id: scopes.workspaceOf.get(owner.id) ?? null } : null;
    let initial: { id: string | null } | null = null;
    if (firstLoad && !hadStoredView && selected === null) {
      const first = state.repos.find((repo) => !repo.missing && (state.worktrees[repo.id] ?? []).some((w) => !w.prunable));
      if (first) initial = { id: scopes.workspaceOf.get(first.id) ?? null };
    }
    let target: string | null;
    if (ownerWorkspace) target = ownerWorkspace.id;
    else if (initial) target = initial.id;
    else if (scopes.listed.some((scope) => scope.id === state.activeWorkspaceId)) target = state.activeWorkspaceId;
    else target = scopes.listed[0]?.id ?? null;
    const scope = findScope(scopes, target) ?? scopes.noWorkspace;
    const remembered = selected ?? state.workspaceSelections[workspaceKey(target)] ?? null;
    setView(target, preferredWorktree(scope, state.worktrees, remembered));
  }

  /** Stores a project's worktree list when the project is still listed. */
  function storeWorktrees(lists: WorktreeLists) {
    const present = new Set(get().repos.map((repo) => repo.id));
    const kept = Object.entries(lists).filter(([repoId]) => present.has(repoId));
    if (kept.length === 0) return;
    set({ worktrees: { ...get().worktrees, ...Object.fromEntries(kept) } });
  }

  /** Lists the worktrees of the given projects, 6 at a time, writing every 8 answers. */
  async function listWorktreesOf(repos: Repo[]) {
    let buffer: WorktreeLists = {};
    let buffered = 0;
    const flush = () => {
      if (buffered === 0) return;
      storeWorktrees(buffer);
      buffer = {};
      buffered = 0;
    };
    try {
      await runBounded(repos, LISTING_LIMIT, async (repo) => {
        try {
          buffer[repo.id] = await call(commands.listWorktrees(repo.id));
          buffered += 1;
          if (buffered >= LISTING_BATCH) flush();
        } catch (error) {
          // A project the back end could not list keeps the list it had.
          if (!(error instanceof IpcRequestError)) throw error;
        }
      });
    } finally {
      flush();
    }
  }

  async function listMissingWorktrees() {
    const { repos, worktrees } = get();
    await listWorktreesOf(repos.filter((repo) => worktrees[repo.id] === undefined));
  }

  /** After a project was added: list it, select its first worktree, open its collapsed group. */
  async function adoptAddedRepo(repo: Repo): Promise<Repo> {
    const state = get();
    const repos = state.repos.some((r) => r.id === repo.id) ? state.repos : [...state.repos, repo];
    set({ repos, collapsedRepoIds: { ...state.collapsedRepoIds, [repo.id]: false } });
    await get().refreshWorktrees(repo.id);
    const first = (get().worktrees[repo.id] ?? [])[0];
    if (first) {
      get().selectWorktree(first.path);
      const active = selectActiveScope(get());
      const group = active.nodes.find((node) => node.kind === "group" && node.repos.some((r) => r.id === repo.id));
      if (group && group.kind === "group" && group.folder.collapsed) {
        await get().setFolderCollapsed(group.folder.id, false).catch(() => {});
      }
    }
    return repo;
  }

  /** A storage failure after git already changed the worktrees: the list is read again anyway. */
  async function refreshAfterFailure(repoId: string, error: unknown) {
    if (error instanceof IpcRequestError && error.kind === "storage") {
      await get().refreshWorktrees(repoId).catch(() => {});
    }
  }

  const initialSelected = readSelectedWorktree();
  return {
    loaded: false,
    repos: [],
    folders: [],
    worktrees: {},
    collapsedRepoIds: {},
    selectedWorktreePath: initialSelected,
    activeWorkspaceId: storedView?.id ?? null,
    workspaceSelections: storedView?.paths ?? {},
    pending: [],
    draft: null,

    selectWorktree(path) {
      const state = get();
      const owner = ownerOfWorktree(state.repos, state.worktrees, path);
      const workspace = owner ? (selectScopes(state).workspaceOf.get(owner.id) ?? null) : state.activeWorkspaceId;
      setView(workspace, path);
    },

    switchWorkspace(id) {
      const state = get();
      const scopes = selectScopes(state);
      const scope = findScope(scopes, id);
      if (scope === null || id === state.activeWorkspaceId) return;
      const remembered = state.workspaceSelections[workspaceKey(id)] ?? null;
      setView(id, preferredWorktree(scope, state.worktrees, remembered));
    },

    toggleRepo(repoId) {
      const collapsed = get().collapsedRepoIds;
      set({ collapsedRepoIds: { ...collapsed, [repoId]: !collapsed[repoId] } });
    },

    async load() {
      await get().refreshStructure();
      await get().refreshAll();
      if (!get().loaded) {
        set({ loaded: true });
        hadStoredView = true;
      }
    },

    async refreshStructure() {
      const [repos, loadedFolders] = await Promise.all([call(commands.listRepos()), call(commands.listFolders())]);
      const before = get();
      const selected = before.selectedWorktreePath;
      const previousOwner = selected !== null ? ownerOfWorktree(before.repos, before.worktrees, selected) : null;
      // A linked child's collapse lives only here, so the value held in memory wins.
      const heldCollapse = new Map(before.folders.map((folder) => [folder.id, folder.collapsed]));
      const folders = loadedFolders.map((folder) => {
        const held = heldCollapse.get(folder.id);
        return isLinkedChild(folder) && held !== undefined && held !== folder.collapsed ? { ...folder, collapsed: held } : folder;
      });
      const present = new Set(repos.map((repo) => repo.id));
      const worktrees = Object.fromEntries(Object.entries(before.worktrees).filter(([repoId]) => present.has(repoId)));
      set({ repos, folders, worktrees });
      const ownerGone = previousOwner !== null && !present.has(previousOwner.id);
      if (ownerGone || get().loaded) reconcile(false);
    },

    async refreshAll() {
      const { repos, folders } = get();
      await listWorktreesOf(refreshOrder(repos, folders));
      reconcile(!get().loaded);
    },

    async refreshWorktrees(repoId) {
      const list = await call(commands.listWorktrees(repoId));
      storeWorktrees({ [repoId]: list });
    },

    async addRepo(path, folderId = get().activeWorkspaceId) {
      return adoptAddedRepo(await call(commands.addRepo(path, folderId)));
    },

    async createProject(parentPath, name, folderId = get().activeWorkspaceId) {
      return adoptAddedRepo(await call(commands.createProject(parentPath, name, folderId)));
    },

    async removeRepo(repoId) {
      await call(commands.removeRepo(repoId));
      useSidebarIconStore.getState().clear("project", repoId);
      const state = get();
      const { [repoId]: _gone, ...worktrees } = state.worktrees;
      set({ repos: state.repos.filter((repo) => repo.id !== repoId), worktrees });
      reconcile(false);
    },

    async moveRepo(repoId, folderId) {
      await call(commands.moveRepo(repoId, folderId));
      await get().refreshStructure();
    },

    async createFolder(name, parentId, sourcePath = null) {
      const folder = await call(commands.createFolder(name, parentId, sourcePath));
      await get().refreshStructure();
      if (sourcePath !== null) await listMissingWorktrees();
      if (parentId === null) get().switchWorkspace(folder.id);
      else reconcile(false);
      return folder;
    },

    async renameFolder(folderId, name) {
      const folder = await call(commands.renameFolder(folderId, name));
      await get().refreshStructure();
      return folder;
    },

    async moveFolder(folderId, parentId) {
      await call(commands.moveFolder(folderId, parentId));
      await get().refreshStructure();
    },

    async deleteFolder(folderId) {
      await call(commands.deleteFolder(folderId));
      await get().refreshStructure();
    },

    async unlinkFolder(folderId) {
      await call(commands.unlinkFolder(folderId));
      await get().refreshStructure();
    },

    async rescanLinkedFolder(folderId) {
      const changed = await call(commands.rescanLinkedFolder(folderId));
      await get().refreshStructure();
      await listMissingWorktrees();
      reconcile(false);
      return changed;
    },

    async setFolderCollapsed(folderId, collapsed) {
      const folder = get().folders.find((f) => f.id === folderId);
      set({ folders: get().folders.map((f) => (f.id === folderId ? { ...f, collapsed } : f)) });
      if (folder && isLinkedChild(folder)) return;
      try {
        await call(commands.setFolderCollapsed(folderId, collapsed));
      } catch (error) {
        await get().refreshStructure();
        throw error;
      }
    },

    openNewWorktree(repoId) {
      set({ draft: { repoId, name: "", baseRef: null, error: null } });
    },

    closeNewWorktree() {
      set({ draft: null });
    },

    async createWorktree(draft) {
      const entry: PendingWorktree = { id: `pending-${++pendingCounter}`, repoId: draft.repoId, name: draft.name.trim() };
      set({
        pending: [...get().pending, entry],
        draft: null,
        collapsedRepoIds: { ...get().collapsedRepoIds, [draft.repoId]: false },
      });
      try {
        const created = await call(commands.createWorktree(draft.repoId, draft.name, draft.baseRef));
        await get().refreshWorktrees(draft.repoId);
        if (!isSshProjectId(draft.repoId)) get().selectWorktree(created.path);
      } catch (error) {
        await refreshAfterFailure(draft.repoId, error);
        set({ draft: { ...draft, error: errorMessage(error) } });
      } finally {
        set({ pending: get().pending.filter((p) => p.id !== entry.id) });
      }
    },

    async removeWorktree(repoId, worktreePath, force) {
      try {
        const result = await call(commands.removeWorktree(repoId, worktreePath, force));
        await get().refreshWorktrees(repoId);
        reconcile(false);
        return result;
      } catch (error) {
        await refreshAfterFailure(repoId, error);
        throw error;
      }
    },

    async cleanUpMergedWorktree(repoId, worktreePath) {
      try {
        const result = await call(
          toResult<RemoveWorktreeResult>(invoke<RemoveWorktreeResult>("clean_up_merged_worktree", { repoId, worktreePath })),
        );
        await get().refreshWorktrees(repoId);
        reconcile(false);
        return result;
      } catch (error) {
        await refreshAfterFailure(repoId, error);
        throw error;
      }
    },
  };
});
