// What the file tree's actions do: create, rename and delete files, copy paths, reveal folders.
import { toast } from "sonner";
import { useChangesStore } from "../changes/changes-store";
import { hasPendingEdits, useEditorStore } from "../editor/editor-store";
import { errorMessage } from "../ipc/error-message";
import { commands, unwrapResult } from "../ipc/ipc-result";
import { uiCopy } from "../lib/ui-copy";
import { useRightPanelStore } from "../stores/right-panel-store";
import { openInTerminal } from "../terminal/selectors";
import { cdCommand } from "./path-quoting";
import { isRemoteWorktree } from "./remote-worktree";
import { useDirectoryStore } from "./directory-store";

const copy = uiCopy.files;

/** Opens a file in the editor: as a preview, or for editing. Leaves any expanded context section. */
export function openFile(worktree: string, path: string, preview: boolean): void {
  useRightPanelStore.getState().expandSection(null);
  useEditorStore.getState().open(worktree, path, { preview });
}

export async function createPath(worktree: string, directory: string, name: string, folder: boolean): Promise<string> {
  const created = await unwrapResult(commands.createWorktreePath(worktree, directory, name, folder));
  await useDirectoryStore.getState().reveal(worktree, created);
  if (!folder) openFile(worktree, created, false);
  return created;
}

/** Renames a file; an open tab of it follows to the new path. Refused while the tab has edits in flight. */
export async function renameFile(worktree: string, path: string, name: string): Promise<string> {
  if (hasPendingEdits(worktree, path)) throw new Error(copy.renameRefused);
  const renamed = await unwrapResult(commands.renameWorktreeFile(worktree, path, name));
  const editor = useEditorStore.getState();
  if (renamed !== path && editor.files[worktree]?.some((tab) => tab.path === path)) {
    editor.close(worktree, path);
    openFile(worktree, renamed, false);
  }
  await useDirectoryStore.getState().reveal(worktree, renamed);
  return renamed;
}

/** Deletes a file and closes its tabs (commit views stay); the tree and the change list reload. */
export async function deleteFile(worktree: string, path: string): Promise<void> {
  if (hasPendingEdits(worktree, path)) throw new Error(copy.deleteRefused);
  await unwrapResult(commands.deleteWorktreeFile(worktree, path));
  const editor = useEditorStore.getState();
  for (const tab of editor.files[worktree] ?? []) {
    if (tab.commit === null && (tab.path === path || tab.reviewPath === path)) editor.close(worktree, tab.path);
  }
  const directories = useDirectoryStore.getState();
  if (directories.trees[worktree]?.selected === path) directories.select(worktree, null);
  void directories.refresh(worktree);
  void useChangesStore.getState().refresh(worktree);
}

export async function copyText(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    toast.success(copy.pathCopied);
  } catch {
    toast.error(copy.copyFailed);
  }
}

export const absolutePath = (worktree: string, path: string) => (isRemoteWorktree(worktree) ? null : `${worktree}/${path}`);

export async function revealInFileManager(worktree: string, path: string): Promise<void> {
  try {
    await unwrapResult(commands.revealInFileManager(worktree, path));
  } catch (error) {
    toast.error(copy.revealFailed, { description: errorMessage(error) });
  }
}

/** Opens a new terminal in the worktree that changes into the folder. */
export async function openFolderInTerminal(worktree: string, path: string): Promise<void> {
  let command: string;
  try {
    command = cdCommand(path);
  } catch (error) {
    toast.error(errorMessage(error));
    return;
  }
  await openInTerminal(worktree, command);
}
