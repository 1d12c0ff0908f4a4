import { useState } from "react";
import { toast } from "sonner";
import { errorMessage } from "../../ipc/error-message";
import { uiCopy } from "../../lib/ui-copy";
import { useDialogStore } from "../../stores/dialog-store";
import { useWorkspaceStore } from "../../stores/workspace-store";
import { closeWorktreeTerminals } from "../../terminal/selectors";
import { buttonClass, ConfirmDialog, destructiveButtonClass } from "./dialog-frame";
import { keptBranchNotice, refusedForChanges } from "./removal-outcome";
import { worktreeTarget, type WorktreeTarget } from "./targets";
import { WorktreeTitle } from "./WorktreeTitle";

const c = uiCopy.workspaceDialogs;
const r = c.removeWorktree;

const close = () => useDialogStore.getState().askRemoveWorktree(null);

export default function RemoveWorktreeDialog() {
  const target = worktreeTarget(useDialogStore((s) => s.removeWorktreeTarget));
  if (!target) return null;
  return <RemoveWorktree key={target.worktree.path} target={target} />;
}

function RemoveWorktree({ target }: { target: WorktreeTarget }) {
  const [step, setStep] = useState<"confirm" | "changes">("confirm");
  const [running, setRunning] = useState(false);
  const { repoId, worktree } = target;

  const remove = async (force: boolean) => {
    setRunning(true);
    try {
      const result = await useWorkspaceStore.getState().removeWorktree(repoId, worktree.path, force);
      await closeWorktreeTerminals(worktree.path).catch(() => {});
      const notice = keptBranchNotice(result);
      if (notice) toast.info(notice);
      close();
    } catch (failure) {
      if (!force && refusedForChanges(failure)) {
        setStep("changes");
        setRunning(false);
        return;
      }
      toast.error(r.failed, { description: errorMessage(failure) });
      close();
    }
  };

  const changes = step === "changes";
  return (
    <ConfirmDialog title={changes ? r.changesTitle : <WorktreeTitle worktree={worktree} format={r.title} />}
      body={changes ? r.changesBody : r.body} onClose={running ? undefined : close}>
      <button type="button" className={buttonClass} disabled={running} onClick={close}>{c.cancel}</button>
      <button type="button" className={destructiveButtonClass} disabled={running} onClick={() => void remove(changes)}>
        {changes ? r.force : r.submit}
      </button>
    </ConfirmDialog>
  );
}
