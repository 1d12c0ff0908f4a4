import { toast } from "sonner";
import { errorMessage } from "../../ipc/error-message";
import { uiCopy } from "../../lib/ui-copy";
import { useDialogStore } from "../../stores/dialog-store";
import { useWorkspaceStore } from "../../stores/workspace-store";
import { AlertCancel, buttonClass, ConfirmDialog, primaryButtonClass } from "./dialog-frame";
import { folderTarget } from "./targets";

const c = uiCopy.workspaceDialogs;
const f = c.folders;

const close = () => useDialogStore.getState().askUnlinkFolder(null);

export default function UnlinkFolderDialog() {
  const folder = folderTarget(useDialogStore((s) => s.unlinkFolderTarget));
  if (!folder) return null;
  const run = () => {
    close();
    useWorkspaceStore
      .getState()
      .unlinkFolder(folder.id)
      .catch((failure: unknown) => toast.error(f.unlinkFailed, { description: errorMessage(failure) }));
  };
  return (
    <ConfirmDialog title={f.unlinkTitle(folder.name)} body={f.unlinkBody} onClose={close}>
      <AlertCancel className={buttonClass}>{c.cancel}</AlertCancel>
      <button type="button" className={primaryButtonClass} onClick={run}>{f.unlinkButton}</button>
    </ConfirmDialog>
  );
}
