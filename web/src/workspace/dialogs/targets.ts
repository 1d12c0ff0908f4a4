// What each dialog acts on, read from the dialog store's records. A record of another shape reads as
// no target, so its dialog stays closed.
import type { Folder, Repo, WorktreeInfo } from "../../ipc/types";
import type { DialogTarget } from "../../stores/dialog-store";

export type FolderRequest = { mode: "create"; parentId: string | null } | { mode: "rename"; folder: Folder };
export type MoveTarget = { kind: "repo"; repo: Repo } | { kind: "folder"; folder: Folder };
export type WorktreeTarget = { repoId: string; worktree: WorktreeInfo };

const isText = (value: unknown): value is string => typeof value === "string";
const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null;

function isFolder(value: unknown): value is Folder {
  return isRecord(value) && isText(value.id) && isText(value.name) && "parentId" in value;
}

function isRepo(value: unknown): value is Repo {
  return isRecord(value) && isText(value.id) && isText(value.name) && isText(value.path);
}

function isWorktree(value: unknown): value is WorktreeInfo {
  return isRecord(value) && isText(value.path) && isText(value.name);
}

export function folderRequest(target: DialogTarget | null): FolderRequest | null {
  if (!target) return null;
  if (target.mode === "create" && (target.parentId === null || isText(target.parentId))) return { mode: "create", parentId: target.parentId };
  if (target.mode === "rename" && isFolder(target.folder)) return { mode: "rename", folder: target.folder };
  return null;
}

export function moveTarget(target: DialogTarget | null): MoveTarget | null {
  if (!target) return null;
  if (target.kind === "repo" && isRepo(target.repo)) return { kind: "repo", repo: target.repo };
  if (target.kind === "folder" && isFolder(target.folder)) return { kind: "folder", folder: target.folder };
  return null;
}

/** A folder given as itself or as {folder}. */
export function folderTarget(target: DialogTarget | null): Folder | null {
  if (!target) return null;
  if (isFolder(target)) return target;
  return isFolder(target.folder) ? target.folder : null;
}

/** A project given as itself or as {repo}. */
export function repoTarget(target: DialogTarget | null): Repo | null {
  if (!target) return null;
  if (isRepo(target)) return target;
  return isRepo(target.repo) ? target.repo : null;
}

export function worktreeTarget(target: DialogTarget | null): WorktreeTarget | null {
  if (!target || !isText(target.repoId) || !isWorktree(target.worktree)) return null;
  return { repoId: target.repoId, worktree: target.worktree };
}

/** The folder a new project goes to: a folder record, {folderId} or {id}; null when none was given. */
export function destinationId(target: DialogTarget | null): string | null {
  if (!target) return null;
  if (isText(target.folderId)) return target.folderId;
  return isText(target.id) ? target.id : null;
}
