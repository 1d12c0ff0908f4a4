// What a worktree removal tells the user afterwards.
import { IpcRequestError } from "../../ipc/result";
import type { RemoveWorktreeResult } from "../../ipc/types";
import { uiCopy } from "../../lib/ui-copy";

/** Whether a failure is the back end's refusal to remove a worktree that has changes. */
export function refusedForChanges(failure: unknown): boolean {
  return failure instanceof IpcRequestError && failure.kind === "worktreeHasChanges";
}

/** The notice for a branch the removal kept; null when it was deleted or there was none. */
export function keptBranchNotice(result: RemoveWorktreeResult): string | null {
  if (result.branch === null || result.branchDeleted) return null;
  return uiCopy.workspaceDialogs.removeWorktree.branchKept(result.branch, result.branchKeptReason ?? "");
}
