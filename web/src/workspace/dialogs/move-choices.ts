// The choices of the move dialog: which workspace and group a project or group can go to, and
// whether the chosen destination can be moved to.
import type { Folder } from "../../ipc/types";
import type { MoveTarget } from "./targets";

export type GroupOption = { id: string; name: string; disabled: boolean };

export type MoveContext = {
  /** The real workspaces, in the order the sidebar lists them. */
  workspaces: Folder[];
  folders: Folder[];
  /** For a project: the workspace that holds it (null for "No workspace"). */
  workspaceOfRepo: string | null;
};

/** A move's choice: the workspace (null for "No workspace") and, for a project, the group (null for "Ungrouped"). */
export type MoveChoice = { workspaceId: string | null; groupId: string | null };

const isLinkedChild = (folder: Folder) => folder.linkedRootId !== null && folder.linkedRootId !== folder.id;

/** The workspaces offered; a group cannot go into itself. */
export function workspaceOptions(target: MoveTarget, context: MoveContext): Folder[] {
  return target.kind === "folder" ? context.workspaces.filter((w) => w.id !== target.folder.id) : context.workspaces;
}

/** Whether the workspace has any group, so the group select is shown. */
export function hasGroups(workspaceId: string | null, context: MoveContext): boolean {
  return workspaceId !== null && context.folders.some((f) => f.parentId === workspaceId);
}

/**
 * The groups offered for a project in the workspace: its groups that a linked folder did not make,
 * and the project's current folder, when it is in that workspace but not among them, as a choice
 * that cannot be taken.
 */
export function groupOptions(target: MoveTarget, workspaceId: string | null, context: MoveContext): GroupOption[] {
  if (target.kind !== "repo" || workspaceId === null) return [];
  const options: GroupOption[] = context.folders
    .filter((f) => f.parentId === workspaceId && !isLinkedChild(f))
    .map((f) => ({ id: f.id, name: f.name, disabled: false }));
  const current = target.repo.folderId;
  if (current !== null && current !== workspaceId && context.workspaceOfRepo === workspaceId && !options.some((o) => o.id === current)) {
    const folder = context.folders.find((f) => f.id === current);
    if (folder) options.push({ id: folder.id, name: folder.name, disabled: true });
  }
  return options;
}

export function initialChoice(target: MoveTarget, context: MoveContext): MoveChoice {
  if (target.kind === "folder") return { workspaceId: target.folder.parentId, groupId: null };
  const workspaceId = context.workspaceOfRepo;
  const folderId = target.repo.folderId;
  return { workspaceId, groupId: folderId !== null && folderId !== workspaceId ? folderId : null };
}

/** The folder the target would move into (null: the top level). */
export function destination(target: MoveTarget, choice: MoveChoice): string | null {
  if (target.kind === "folder") return choice.workspaceId;
  return choice.groupId ?? choice.workspaceId;
}

/** Whether "Move here" may run: a valid choice that differs from where the target is. */
export function canMove(target: MoveTarget, choice: MoveChoice, context: MoveContext): boolean {
  const workspaces = workspaceOptions(target, context);
  if (choice.workspaceId === null) {
    if (target.kind === "folder") return false;
  } else if (!workspaces.some((w) => w.id === choice.workspaceId)) {
    return false;
  }
  if (choice.groupId !== null) {
    const offered = groupOptions(target, choice.workspaceId, context).find((o) => o.id === choice.groupId);
    if (!offered || offered.disabled) return false;
  }
  const current = target.kind === "repo" ? target.repo.folderId : target.folder.parentId;
  return destination(target, choice) !== current;
}
