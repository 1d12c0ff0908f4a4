// Directory listings of each worktree's file tree: which folders are listed, expanded and selected.
// Listings load on demand and reload when the watcher reports changes in them.
import { create } from "zustand";
import { errorMessage } from "../ipc/error-message";
import { commands } from "../ipc/ipc-result";
import type { DirectoryListing, FileEntry, WorktreeChanged } from "../ipc/types";
import { ancestorsOf, type DirectoryState, type TreeListing } from "./tree-rows";

export type WorktreeTree = TreeListing & { selected: string | null };

export type CreateRequest = { worktree: string; directory: string; folder: boolean };

type DirectoryStoreState = {
  trees: Record<string, WorktreeTree>;
  reveals: Record<string, number>;
  createRequest: CreateRequest | null;
  load(worktree: string, directory: string): Promise<void>;
  toggle(worktree: string, directory: string): Promise<void>;
  refresh(worktree: string): Promise<void>;
  collapseAll(worktree: string): void;
  select(worktree: string, path: string | null): void;
  reveal(worktree: string, path: string): Promise<void>;
  requestCreate(request: CreateRequest | null): void;
};

const EMPTY_TREE: WorktreeTree = { directories: {}, expanded: {}, selected: null };

const sameEntry = (a: FileEntry, b: FileEntry) => a.name === b.name && a.kind === b.kind && a.symlink === b.symlink && a.ignored === b.ignored;

const sameListing = (state: DirectoryState | undefined, listing: DirectoryListing) =>
  state !== undefined &&
  state.status === "ready" &&
  state.truncated === listing.truncated &&
  state.entries.length === listing.entries.length &&
  state.entries.every((entry, index) => sameEntry(entry, listing.entries[index]));

export const useDirectoryStore = create<DirectoryStoreState>((set, get) => {
  const updateTree = (worktree: string, change: (tree: WorktreeTree) => WorktreeTree) =>
    set((state) => ({ trees: { ...state.trees, [worktree]: change(state.trees[worktree] ?? EMPTY_TREE) } }));

  return {
    trees: {},
    reveals: {},
    createRequest: null,

    async load(worktree, directory) {
      const before = get().trees[worktree]?.directories[directory];
      if (before?.status !== "ready") {
        updateTree(worktree, (tree) => ({
          ...tree,
          directories: { ...tree.directories, [directory]: { status: "loading", entries: before?.entries ?? [], truncated: before?.truncated ?? false, error: null } },
        }));
      }
      let result;
      try {
        result = await commands.listDirectory(worktree, directory);
      } catch (error) {
        result = { status: "error" as const, error: { kind: "internal" as const, message: errorMessage(error) } };
      }
      if (result.status === "ok") {
        const listing = result.data;
        if (sameListing(get().trees[worktree]?.directories[directory], listing)) return;
        updateTree(worktree, (tree) => ({
          ...tree,
          directories: { ...tree.directories, [directory]: { status: "ready", entries: listing.entries, truncated: listing.truncated, error: null } },
        }));
      } else if (result.error.kind === "pathNotFound") {
        // The folder is gone: it leaves the tree with its expanded flag instead of showing an error.
        updateTree(worktree, (tree) => {
          const directories = { ...tree.directories };
          const expanded = { ...tree.expanded };
          delete directories[directory];
          delete expanded[directory];
          return { ...tree, directories, expanded };
        });
      } else {
        const message = result.error.message;
        updateTree(worktree, (tree) => {
          const old = tree.directories[directory];
          return { ...tree, directories: { ...tree.directories, [directory]: { status: "error", entries: old?.entries ?? [], truncated: false, error: message } } };
        });
      }
    },

    async toggle(worktree, directory) {
      const tree = get().trees[worktree] ?? EMPTY_TREE;
      if (tree.expanded[directory]) {
        updateTree(worktree, (current) => {
          const expanded = { ...current.expanded };
          delete expanded[directory];
          return { ...current, expanded };
        });
        return;
      }
      updateTree(worktree, (current) => ({ ...current, expanded: { ...current.expanded, [directory]: true } }));
      if (tree.directories[directory]?.status !== "ready") await get().load(worktree, directory);
    },

    async refresh(worktree) {
      const tree = get().trees[worktree] ?? EMPTY_TREE;
      const directories = ["", ...Object.keys(tree.expanded)];
      await Promise.all(directories.map((directory) => get().load(worktree, directory)));
    },

    collapseAll(worktree) {
      updateTree(worktree, (tree) => ({ ...tree, expanded: {} }));
    },

    select(worktree, path) {
      updateTree(worktree, (tree) => ({ ...tree, selected: path }));
    },

    async reveal(worktree, path) {
      const ancestors = ancestorsOf(path);
      await Promise.all(["", ...ancestors].map((directory) => get().load(worktree, directory)));
      updateTree(worktree, (tree) => {
        const expanded = { ...tree.expanded };
        for (const ancestor of ancestors) expanded[ancestor] = true;
        return { ...tree, expanded, selected: path };
      });
      set((state) => ({ reveals: { ...state.reveals, [worktree]: (state.reveals[worktree] ?? 0) + 1 } }));
    },

    requestCreate(createRequest) {
      set({ createRequest });
    },
  };
});

/** The watcher's report: reload the loaded directories it names, or every loaded one. */
export function applyWorktreeChanged(event: WorktreeChanged): Promise<void> {
  const store = useDirectoryStore.getState();
  const tree = store.trees[event.worktreePath];
  if (!tree) return Promise.resolve();
  const loaded = Object.keys(tree.directories);
  const targets = event.everything ? loaded : event.directories.filter((directory) => directory in tree.directories);
  return Promise.all(targets.map((directory) => store.load(event.worktreePath, directory))).then(() => {});
}
