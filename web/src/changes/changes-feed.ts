// Where change lists come from: the `worktree-changes-changed` event and the answer of
// `watch_worktree` for the selected worktree (the workspace wiring watches it).
import { appEvents } from "../ipc/events";
import type { WorktreeChangesChanged } from "../ipc/types";
import { onWatchedChanges, onWatchFailed } from "../workspace/use-workspace-wiring";
import { refreshBranch } from "./branch-store";
import { useChangesStore } from "./changes-store";

/** Takes a pushed list; when git's own state moved, the branch state and commits are read again. */
export function receiveChanges(payload: WorktreeChangesChanged): void {
  useChangesStore.getState().receive(payload);
  if (payload.git) void refreshBranch(payload.worktreePath);
}

// The answer for a newly watched worktree may come before any panel shows.
onWatchedChanges(receiveChanges);
onWatchFailed((worktreePath, message) => useChangesStore.getState().fail(worktreePath, message));

let subscribed = false;

/** Subscribes the changes store to the change event once, for the life of the page. */
export function listenForChanges(): void {
  if (subscribed) return;
  subscribed = true;
  appEvents.worktreeChangesChanged.listen((event) => receiveChanges(event.payload)).catch(() => {
    subscribed = false;
  });
}
