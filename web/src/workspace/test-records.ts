// Small record builders for the workspace tests.
import type { Folder, Repo, WorktreeInfo } from "../ipc/types";

export function folder(id: string, parentId: string | null = null, extra: Partial<Folder> = {}): Folder {
  return { id, name: id, parentId, collapsed: false, sourcePath: null, linkedRootId: null, missing: false, ...extra };
}

export function repo(id: string, folderId: string | null = null, extra: Partial<Repo> = {}): Repo {
  return { id, name: id, path: `/src/${id}`, folderId, linkedRootId: null, missing: false, ...extra };
}

export function worktree(path: string, extra: Partial<WorktreeInfo> = {}): WorktreeInfo {
  const name = path.split("/").pop() ?? path;
  return { path, name, branch: name, head: "0123456789abcdef", baseRef: null, isMain: false, locked: false, prunable: false, ...extra };
}
