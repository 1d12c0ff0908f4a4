// Where change lists come from: the `worktree-changes-changed` event and the answer of
// `watch_worktree` for the selected worktree.
import { errorMessage } from "../ipc/error-message";
import { appEvents } from "../ipc/events";
import { commands } from "../ipc/ipc-result";
import type { WorktreeChangesChanged } from "../ipc/types";
import { refreshBranch } from "./branch-store";
import { useChangesStore } from "./changes-store";

/** Takes a pushed list; when git's own state moved, the branch state and commits are read again. */
export function receiveChanges(payload: WorktreeChangesChanged): void {
  useChangesStore.getState().receive(payload);
  if (payload.git) void refreshBranch(payload.worktreePath);
}

let subscribed = false;

/** Subscribes the changes store to the change event once, for the life of the page. */
export function listenForChanges(): void {
  if (subscribed) return;
  subscribed = true;
  appEvents.worktreeChangesChanged.listen((event) => receiveChanges(event.payload)).catch(() => {
    subscribed = false;
  });
}

let requested = 0;
let queue: Promise<void> = Promise.resolve();

/**
 * Makes a worktree (or none) the watched one. Calls run one after another; a call whose turn comes
 * after a newer one was requested is skipped, and only the newest request's outcome counts.
 */
export function watchWorktree(worktreePath: string | null): Promise<void> {
  const ticket = ++requested;
  queue = queue.then(async () => {
    if (ticket !== requested) return;
    let failure: string | null = null;
    try {
      const result = await commands.watchWorktree(worktreePath);
      if (result.status === "error") failure = result.error.message;
      else if (ticket === requested && result.data) receiveChanges(result.data);
    } catch (error) {
      failure = errorMessage(error);
    }
    if (failure !== null && ticket === requested && worktreePath !== null) useChangesStore.getState().fail(worktreePath, failure);
  });
  return queue;
}
