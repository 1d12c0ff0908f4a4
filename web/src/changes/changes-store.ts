// The change list of each worktree, as the back end pushes it. The list is only ever replaced by
// a newer version; the panel never computes changes itself.
import { create } from "zustand";
import { errorMessage } from "../ipc/error-message";
import { commands } from "../ipc/ipc-result";
import type { ChangedFile, LineCounts, WorktreeChangesChanged } from "../ipc/types";

export type ChangesStatus = "loading" | "ready" | "error";

export type WorktreeChanges = {
  files: ChangedFile[];
  status: ChangesStatus;
  error: string | null;
  version: number;
};

/** What a worktree without an entry counts as. */
export const NO_CHANGES: WorktreeChanges = Object.freeze({ files: [], status: "loading", error: null, version: 0 }) as WorktreeChanges;

type ChangesState = {
  byWorktree: Record<string, WorktreeChanges>;
  /** Takes a pushed list; answers whether it was newer than the one stored. */
  receive(payload: WorktreeChangesChanged): boolean;
  /** Asks the back end to read the list again; the new list arrives as an event. */
  refresh(worktreePath: string): Promise<void>;
  fail(worktreePath: string, message: string): void;
};

const sameLines = (a: LineCounts | null, b: LineCounts | null) =>
  a === b || (a !== null && b !== null && a.added === b.added && a.removed === b.removed);

const sameFile = (a: ChangedFile, b: ChangedFile) =>
  a.path === b.path &&
  a.originalPath === b.originalPath &&
  a.staged === b.staged &&
  a.unstaged === b.unstaged &&
  sameLines(a.stagedLines, b.stagedLines) &&
  sameLines(a.unstagedLines, b.unstagedLines);

export const sameFiles = (a: readonly ChangedFile[], b: readonly ChangedFile[]) =>
  a.length === b.length && a.every((file, index) => sameFile(file, b[index]));

export const changesOf = (state: { byWorktree: Record<string, WorktreeChanges> }, worktreePath: string | null) =>
  (worktreePath !== null ? state.byWorktree[worktreePath] : undefined) ?? NO_CHANGES;

export const useChangesStore = create<ChangesState>((set, get) => ({
  byWorktree: {},
  receive(payload) {
    const stored = get().byWorktree[payload.worktreePath];
    if (payload.version <= (stored?.version ?? 0)) return false;
    // Views keyed on the list object do not redraw for an identical list.
    const files = stored && sameFiles(stored.files, payload.files) ? stored.files : payload.files;
    set((state) => ({
      byWorktree: { ...state.byWorktree, [payload.worktreePath]: { files, status: "ready", error: null, version: payload.version } },
    }));
    return true;
  },
  async refresh(worktreePath) {
    try {
      const result = await commands.refreshChanges(worktreePath);
      if (result.status === "error") get().fail(worktreePath, result.error.message);
    } catch (error) {
      get().fail(worktreePath, errorMessage(error));
    }
  },
  fail(worktreePath, message) {
    set((state) => {
      const stored = changesOf(state, worktreePath);
      const status = stored.files.length === 0 ? "error" : stored.status;
      return { byWorktree: { ...state.byWorktree, [worktreePath]: { ...stored, status, error: message } } };
    });
  },
}));
