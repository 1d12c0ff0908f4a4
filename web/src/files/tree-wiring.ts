// Keeps the file trees current for the life of the page: the watcher's reports, and a refresh of
// the selected worktree's tree when the window gains focus (at most once every 2,000 ms).
import { appEvents } from "../ipc/events";
import { applyWorktreeChanged, useDirectoryStore } from "./directory-store";

export const FOCUS_REFRESH_MS = 2000;

let started = false;
let lastFocusRefresh = -Infinity;

/** Refreshes the tree of the given worktree unless the last focus refresh began too recently. */
export function refreshOnFocus(worktree: string | null, now: number): boolean {
  if (now - lastFocusRefresh < FOCUS_REFRESH_MS) return false;
  lastFocusRefresh = now;
  if (worktree !== null && useDirectoryStore.getState().trees[worktree]) void useDirectoryStore.getState().refresh(worktree);
  return true;
}

/** Subscribes once; `selectedWorktree` names the worktree whose tree a focus refresh reloads. */
export function startTreeWiring(selectedWorktree: () => string | null): void {
  if (started) return;
  started = true;
  appEvents.worktreeChanged.listen((event) => void applyWorktreeChanged(event.payload)).catch(() => {
    started = false;
  });
  window.addEventListener("focus", () => refreshOnFocus(selectedWorktree(), performance.now()));
}
