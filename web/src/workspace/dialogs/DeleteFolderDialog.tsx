import { toast } from "sonner";
import { errorMessage } from "../../ipc/error-message";
import { uiCopy } from "../../lib/ui-copy";
import { useDialogStore } from "../../stores/dialog-store";
import { useWorkspaceStore } from "../../stores/workspace-store";
import { AlertCancel, buttonClass, ConfirmDialog, destructiveButtonClass } from "./dialog-frame";
import { folderTarget } from "./targets";

const c = uiCopy.workspaceDialogs;
const f = c.folders;

const close = () => useDialogStore.getState().askDeleteFolder(null);

export default function DeleteFolderDialog() {
  const folder = folderTarget(useDialogStore((s) => s.deleteFolderTarget));
  if (!folder) return null;
  const workspace = folder.parentId === null;
  const linked = folder.sourcePath !== null && folder.linkedRootId === folder.id;
  const body = workspace ? (linked ? f.deleteWorkspaceLinked : f.deleteWorkspace) : linked ? f.deleteGroupLinked : f.deleteGroup;
  const run = () => {
    close();
    useWorkspaceStore
      .getState()
      .deleteFolder(folder.id)
      .catch((failure: unknown) => toast.error(f.saveFailed, { description: errorMessage(failure) }));
  };
  return (
    <ConfirmDialog title={f.deleteTitle(folder.name)} body={body} onClose={close}>
      <AlertCancel className={buttonClass}>{c.cancel}</AlertCancel>
      <button type="button" className={destructiveButtonClass} onClick={run}>{workspace ? f.deleteWorkspaceButton : f.deleteGroupButton}</button>
    </ConfirmDialog>
  );
}
