// How a worktree is named in dialog titles: its branch, else the start of its commit (detached),
// else its folder name.
import type { WorktreeInfo } from "../../ipc/types";

export type WorktreeLabel = { text: string; detached: boolean };

export function worktreeLabel(worktree: Pick<WorktreeInfo, "branch" | "head" | "name">): WorktreeLabel {
  if (worktree.branch) return { text: worktree.branch, detached: false };
  if (worktree.head) return { text: worktree.head.slice(0, 7), detached: true };
  return { text: worktree.name, detached: false };
}
