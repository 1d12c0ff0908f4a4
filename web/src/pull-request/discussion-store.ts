// The discussion of each worktree's pull request as last read, with the time it was read. Memory only.
import { create } from "zustand";
import type { Discussion } from "../bindings/commands";
import { unwrapResult } from "../bindings/runtime";
import { commands } from "../ipc/ipc-result";
import { errorMessage } from "../ipc/error-message";
import { LatestOnly } from "./latest-only";

export type DiscussionEntry = { status: "ready"; discussion: Discussion; readAt: number } | { status: "error"; message: string };

type DiscussionState = {
  entries: Record<string, DiscussionEntry>;
  refresh(worktreePath: string, number: number): Promise<void>;
};

const reads = new LatestOnly();

export const useDiscussionStore = create<DiscussionState>((set) => ({
  entries: {},
  async refresh(worktreePath, number) {
    const current = reads.begin(worktreePath);
    let entry: DiscussionEntry;
    try {
      const discussion = await unwrapResult(commands.getPullRequestDiscussion(worktreePath, number));
      entry = { status: "ready", discussion, readAt: Date.now() };
    } catch (error) {
      entry = { status: "error", message: errorMessage(error) };
    }
    if (current()) set((s) => ({ entries: { ...s.entries, [worktreePath]: entry } }));
  },
}));

/** Comments, reviews and threads once read; 0 before. */
export function discussionCount(entry: DiscussionEntry | undefined): number {
  if (entry?.status !== "ready") return 0;
  const { comments, reviews, threads } = entry.discussion;
  return comments.length + reviews.length + threads.length;
}
