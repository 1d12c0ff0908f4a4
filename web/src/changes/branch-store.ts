// The branch state of each worktree (upstream, ahead and behind), its recent commits and the files
// of the commits opened in the history. Reads that fail keep what was shown.
import { create } from "zustand";
import { commands } from "../ipc/ipc-result";
import type { BranchSync, CommitEntry, CommitFile } from "../ipc/types";
import { useChangesStore } from "./changes-store";
import { RefreshCoalescer, type RefreshKind } from "./refresh-coalescer";

export const HISTORY_LIMIT = 50;

export type CommitList = { commits: CommitEntry[]; readAt: number };

export type CommitFiles = { status: "loading" } | { status: "ready"; files: CommitFile[] } | { status: "error" };

type BranchState = {
  sync: Record<string, BranchSync>;
  commits: Record<string, CommitList>;
  commitFiles: Record<string, CommitFiles>;
  readSync(worktreePath: string): Promise<void>;
  readCommits(worktreePath: string): Promise<void>;
  loadCommitFiles(worktreePath: string, hash: string): Promise<void>;
};

export const commitFilesKey = (worktreePath: string, hash: string) => `${worktreePath}::${hash}`;

export const useBranchStore = create<BranchState>((set, get) => ({
  sync: {},
  commits: {},
  commitFiles: {},
  async readSync(worktreePath) {
    try {
      const result = await commands.getBranchSync(worktreePath);
      if (result.status === "ok") set((state) => ({ sync: { ...state.sync, [worktreePath]: result.data } }));
    } catch {
      // Kept silently: the previous state stays shown.
    }
  },
  async readCommits(worktreePath) {
    try {
      const result = await commands.listCommits(worktreePath, HISTORY_LIMIT);
      if (result.status === "ok") {
        const list = { commits: result.data, readAt: Date.now() };
        set((state) => ({ commits: { ...state.commits, [worktreePath]: list } }));
      }
    } catch {
      // Kept silently: the previous list stays shown.
    }
  },
  async loadCommitFiles(worktreePath, hash) {
    const key = commitFilesKey(worktreePath, hash);
    const current = get().commitFiles[key];
    if (current?.status === "ready" || current?.status === "loading") return;
    const put = (value: CommitFiles) => set((state) => ({ commitFiles: { ...state.commitFiles, [key]: value } }));
    put({ status: "loading" });
    try {
      const result = await commands.listCommitFiles(worktreePath, hash);
      put(result.status === "ok" ? { status: "ready", files: result.data } : { status: "error" });
    } catch {
      put({ status: "error" });
    }
  },
}));

const refreshes = new RefreshCoalescer(async (worktreePath, kind) => {
  const branch = useBranchStore.getState();
  const reads = [branch.readSync(worktreePath), branch.readCommits(worktreePath)];
  if (kind === "all") reads.push(useChangesStore.getState().refresh(worktreePath));
  await Promise.allSettled(reads);
});

function refresh(worktreePath: string, kind: RefreshKind): Promise<void> {
  return refreshes.request(worktreePath, kind);
}

/** The change list, the branch state and the commits. */
export const refreshAll = (worktreePath: string) => refresh(worktreePath, "all");

/** The branch state and the commits. */
export const refreshBranch = (worktreePath: string) => refresh(worktreePath, "branch");

const fetches = new Map<string, Promise<void>>();

/** Fetches from the remote (a failure is ignored), then refreshes all; one fetch per worktree at a time. */
export function fetchRemote(worktreePath: string): Promise<void> {
  const running = fetches.get(worktreePath);
  if (running) return running;
  const run = (async () => {
    try {
      await commands.fetchRemote(worktreePath);
    } catch {
      // Background fetches fail quietly: offline, no remote, no credentials.
    }
    await refreshAll(worktreePath);
  })().finally(() => fetches.delete(worktreePath));
  fetches.set(worktreePath, run);
  return run;
}
