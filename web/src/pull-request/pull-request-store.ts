// The pull request of each worktree's branch, as last read: the pull request, none, or why it
// could not be read. Memory only.
import { create } from "zustand";
import type { IpcErrorKind, PullRequest } from "../bindings/commands";
import { unwrapResult } from "../bindings/runtime";
import { commands } from "../ipc/ipc-result";
import { failureOf } from "./failure-kind";
import { LatestOnly } from "./latest-only";

export type PullRequestEntry =
  | { status: "ready"; pullRequest: PullRequest | null }
  | { status: "error"; kind: IpcErrorKind; message: string };

type PullRequestState = {
  entries: Record<string, PullRequestEntry>;
  /** Reads the worktree's pull request; the answer or the failure replaces its entry. */
  refresh(worktreePath: string): Promise<void>;
};

const reads = new LatestOnly();

export const usePullRequestStore = create<PullRequestState>((set) => ({
  entries: {},
  async refresh(worktreePath) {
    const current = reads.begin(worktreePath);
    let entry: PullRequestEntry;
    try {
      entry = { status: "ready", pullRequest: await unwrapResult(commands.getPullRequest(worktreePath)) };
    } catch (error) {
      entry = { status: "error", ...failureOf(error) };
    }
    if (current()) set((s) => ({ entries: { ...s.entries, [worktreePath]: entry } }));
  },
}));

export const refreshPullRequest = (worktreePath: string) => usePullRequestStore.getState().refresh(worktreePath);
