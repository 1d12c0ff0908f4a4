// The selected worktree and the worktree remembered per workspace, kept in local storage.

export const SELECTED_WORKTREE_KEY = "vesk-ide.selectedWorktree";
export const WORKSPACE_VIEW_KEY = "vesk-ide.workspaceView";

/** The key of a workspace in the remembered selections: its id, or "" for "No workspace". */
export function workspaceKey(id: string | null): string {
  return id ?? "";
}

export type WorkspaceView = { id: string | null; paths: Record<string, string> };

/** A stored view as text; anything but an object with a null or text id and an object of paths is none. */
export function parseWorkspaceView(text: string | null): WorkspaceView | null {
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const { id, paths } = value as { id?: unknown; paths?: unknown };
  if (id !== null && typeof id !== "string") return null;
  if (typeof paths !== "object" || paths === null) return null;
  const kept: Record<string, string> = {};
  for (const [key, path] of Object.entries(paths)) if (typeof path === "string") kept[key] = path;
  return { id, paths: kept };
}

function read(key: string): string | null {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function readSelectedWorktree(): string | null {
  return read(SELECTED_WORKTREE_KEY);
}

export function readWorkspaceView(): WorkspaceView | null {
  return parseWorkspaceView(read(WORKSPACE_VIEW_KEY));
}

/** Writes both keys; the selected worktree key is removed when nothing is selected. */
export function writeView(selected: string | null, view: WorkspaceView): void {
  try {
    const storage = globalThis.localStorage;
    if (!storage) return;
    if (selected === null) storage.removeItem(SELECTED_WORKTREE_KEY);
    else storage.setItem(SELECTED_WORKTREE_KEY, selected);
    storage.setItem(WORKSPACE_VIEW_KEY, JSON.stringify(view));
  } catch {
    // Storage disabled or full: the selection is simply not kept.
  }
}
