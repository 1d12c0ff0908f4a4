// The order of changed files across the change list's sections, and a path's neighbours in it.
import type { ChangedFile } from "../ipc/types";

/** Conflicts, then staged, then other changes, then untracked files; each path once, at its first place. */
export function changedFileOrder(files: readonly ChangedFile[]): ChangedFile[] {
  const conflicts = files.filter((f) => f.unstaged === "conflicted");
  const rest = files.filter((f) => f.unstaged !== "conflicted");
  const staged = rest.filter((f) => f.staged !== null);
  const changes = rest.filter((f) => f.unstaged !== null && f.unstaged !== "untracked");
  const untracked = rest.filter((f) => f.unstaged === "untracked");
  const seen = new Set<string>();
  return [...conflicts, ...staged, ...changes, ...untracked].filter((file) => !seen.has(file.path) && seen.add(file.path) !== undefined);
}

export function changedNeighbours(files: readonly ChangedFile[], path: string): { previous: ChangedFile | null; next: ChangedFile | null } {
  const order = changedFileOrder(files);
  const index = order.findIndex((file) => file.path === path);
  if (index < 0) return { previous: null, next: null };
  return { previous: order[index - 1] ?? null, next: order[index + 1] ?? null };
}
