// The workspace's whole-window wiring: a refresh when the window gains focus (at most every
// 2,000 ms), watching the selected worktree, and the event that adds worktrees made elsewhere.
import { useEffect } from "react";
import { commands, unwrapResult } from "../ipc/ipc-result";
import { appEvents } from "../ipc/events";
import type { UnlistenFn } from "../ipc/bridge";
import type { WorktreeChangesChanged } from "../ipc/types";
import { useWorkspaceStore } from "../stores/workspace-store";

export const FOCUS_REFRESH_INTERVAL_MS = 2000;

type ChangesListener = (changes: WorktreeChangesChanged) => void;
type WatchFailureListener = (worktreePath: string, message: string) => void;
const changesListeners = new Set<ChangesListener>();
const failureListeners = new Set<WatchFailureListener>();

/**
 * The change list `watch_worktree` answers for the newly watched worktree; later changes arrive as
 * "worktree-changes-changed" events. Returns the unsubscribe function.
 */
export function onWatchedChanges(listener: ChangesListener): () => void {
  changesListeners.add(listener);
  return () => changesListeners.delete(listener);
}

/** Whether a focus at `now` refreshes, given when the last refresh began (null: never). */
export function focusRefreshDue(lastRefresh: number | null, now: number): boolean {
  return lastRefresh === null || now - lastRefresh >= FOCUS_REFRESH_INTERVAL_MS;
}

/** A failed `watch_worktree` for the newly selected worktree. Returns the unsubscribe function. */
export function onWatchFailed(listener: WatchFailureListener): () => void {
  failureListeners.add(listener);
  return () => failureListeners.delete(listener);
}

let lastFocusRefresh: number | null = null;

/** Refreshes the structure and then every project, unless a focus refresh began under 2 s ago. */
export async function refreshOnFocus(now = Date.now()): Promise<void> {
  if (!focusRefreshDue(lastFocusRefresh, now)) return;
  lastFocusRefresh = now;
  const workspace = useWorkspaceStore.getState();
  await workspace.refreshStructure();
  await workspace.refreshAll();
}

let watchCall = 0;
let watchQueue: Promise<void> = Promise.resolve();

/**
 * Watches a worktree (null: none). Calls run one after another, so the back end never sees an
 * older selection after a newer one; a call overtaken by a newer request before its turn is
 * skipped, and only the newest request's answer or failure is handed on.
 */
export function watchSelected(path: string | null): Promise<void> {
  const call = ++watchCall;
  const step = watchQueue.then(() => (call === watchCall ? watchOnce(call, path) : undefined));
  // The queue goes on after a step that failed: the next selection is watched whatever this one did.
  watchQueue = step.catch(() => {});
  return step;
}

/** Hands a value to every listener; one that throws keeps neither the others nor the queue from going on. */
function tell<T extends unknown[]>(listeners: Iterable<(...args: T) => void>, ...args: T): void {
  for (const listener of listeners) {
    try {
      listener(...args);
    } catch (error) {
      console.error(error);
    }
  }
}

async function watchOnce(call: number, path: string | null): Promise<void> {
  let answer: WorktreeChangesChanged | null;
  try {
    answer = await unwrapResult(commands.watchWorktree(path));
  } catch (error) {
    if (call !== watchCall || path === null) return;
    const message = error instanceof Error ? error.message : String(error);
    tell(failureListeners, path, message);
    return;
  }
  if (call !== watchCall || answer === null) return;
  tell(changesListeners, answer);
}

export function useWorkspaceWiring(): void {
  useEffect(() => {
    const onFocus = () => void refreshOnFocus().catch(() => {});
    window.addEventListener("focus", onFocus);
    const subscriptions: Promise<UnlistenFn>[] = [
      appEvents.worktreeCreated.listen((event) => void useWorkspaceStore.getState().refreshWorktrees(event.payload.repoId).catch(() => {})),
    ];
    void watchSelected(useWorkspaceStore.getState().selectedWorktreePath).catch(() => {});
    const unwatch = useWorkspaceStore.subscribe((state, previous) => {
      if (state.selectedWorktreePath !== previous.selectedWorktreePath) void watchSelected(state.selectedWorktreePath).catch(() => {});
    });
    return () => {
      window.removeEventListener("focus", onFocus);
      unwatch();
      for (const subscription of subscriptions) subscription.then((unlisten) => unlisten()).catch(() => {});
    };
  }, []);
}
