// The project, folder and worktree dialogs: each is shown while its dialog-store field (the new
// worktree dialog: the workspace store's draft) is set, and its code is loaded on first use or
// once the page is idle.
import { lazy, Suspense, useEffect } from "react";
import { FolderChooserHost } from "../../chooser/FolderChooserHost";
import { SaveChooserHost } from "../../chooser/SaveChooserHost";
import { useDialogStore } from "../../stores/dialog-store";
import { useWorkspaceStore } from "../../stores/workspace-store";

const modules = {
  addProject: () => import("./AddProjectDialog"),
  folder: () => import("./FolderDialog"),
  move: () => import("./MoveDialog"),
  deleteFolder: () => import("./DeleteFolderDialog"),
  unlinkFolder: () => import("./UnlinkFolderDialog"),
  newWorktree: () => import("./NewWorktreeDialog"),
  removeWorktree: () => import("./RemoveWorktreeDialog"),
  cleanUp: () => import("./CleanUpMergedDialog"),
  createRemote: () => import("./CreateRemoteDialog"),
  removeRepo: () => import("./RemoveRepoDialog"),
  worktreePreview: () => import("./WorktreePreviewDialog"),
  customCommand: () => import("./CustomCommandDialog"),
};

const AddProjectDialog = lazy(modules.addProject);
const FolderDialog = lazy(modules.folder);
const MoveDialog = lazy(modules.move);
const DeleteFolderDialog = lazy(modules.deleteFolder);
const UnlinkFolderDialog = lazy(modules.unlinkFolder);
const NewWorktreeDialog = lazy(modules.newWorktree);
const RemoveWorktreeDialog = lazy(modules.removeWorktree);
const CleanUpMergedDialog = lazy(modules.cleanUp);
const CreateRemoteDialog = lazy(modules.createRemote);
const RemoveRepoDialog = lazy(modules.removeRepo);
const WorktreePreviewDialog = lazy(modules.worktreePreview);
const CustomCommandDialog = lazy(modules.customCommand);

// Fetched once the page is idle; the rarer ones (clean up, preview) wait for their first use.
const BACKGROUND_LOADED: (keyof typeof modules)[] = [
  "addProject", "createRemote", "customCommand", "folder", "move", "deleteFolder", "unlinkFolder", "newWorktree", "removeWorktree", "removeRepo",
];
const BACKGROUND_LOAD_FALLBACK_MS = 1500;

function useBackgroundLoad() {
  useEffect(() => {
    const load = () => {
      for (const name of BACKGROUND_LOADED) void modules[name]().catch(() => {});
    };
    if ("requestIdleCallback" in window) {
      const id = window.requestIdleCallback(load);
      return () => window.cancelIdleCallback(id);
    }
    const timer = setTimeout(load, BACKGROUND_LOAD_FALLBACK_MS);
    return () => clearTimeout(timer);
  }, []);
}

export function WorkspaceDialogs() {
  const addProjectOpen = useDialogStore((s) => s.addProjectOpen);
  const folderDialog = useDialogStore((s) => s.folderDialog !== null);
  const move = useDialogStore((s) => s.moveTarget !== null);
  const deleteFolder = useDialogStore((s) => s.deleteFolderTarget !== null);
  const unlinkFolder = useDialogStore((s) => s.unlinkFolderTarget !== null);
  const removeWorktree = useDialogStore((s) => s.removeWorktreeTarget !== null);
  const cleanUp = useDialogStore((s) => s.cleanUpTarget !== null);
  const createRemote = useDialogStore((s) => s.createRemoteFor !== null);
  const removeRepo = useDialogStore((s) => s.removeRepoTarget !== null);
  const worktreePreview = useDialogStore((s) => s.worktreePreviewFor !== null);
  const customCommand = useDialogStore((s) => s.customCommandFor !== null);
  const draft = useWorkspaceStore((s) => s.draft !== null);
  useBackgroundLoad();

  return (
    <>
      {addProjectOpen && <Suspense fallback={null}><AddProjectDialog /></Suspense>}
      {folderDialog && <Suspense fallback={null}><FolderDialog /></Suspense>}
      {move && <Suspense fallback={null}><MoveDialog /></Suspense>}
      {deleteFolder && <Suspense fallback={null}><DeleteFolderDialog /></Suspense>}
      {unlinkFolder && <Suspense fallback={null}><UnlinkFolderDialog /></Suspense>}
      {draft && <Suspense fallback={null}><NewWorktreeDialog /></Suspense>}
      {removeWorktree && <Suspense fallback={null}><RemoveWorktreeDialog /></Suspense>}
      {cleanUp && <Suspense fallback={null}><CleanUpMergedDialog /></Suspense>}
      {createRemote && <Suspense fallback={null}><CreateRemoteDialog /></Suspense>}
      {removeRepo && <Suspense fallback={null}><RemoveRepoDialog /></Suspense>}
      {worktreePreview && <Suspense fallback={null}><WorktreePreviewDialog /></Suspense>}
      {customCommand && <Suspense fallback={null}><CustomCommandDialog /></Suspense>}
      <FolderChooserHost />
      <SaveChooserHost />
    </>
  );
}
