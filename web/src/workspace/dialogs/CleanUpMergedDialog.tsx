import { useState } from "react";
import { toast } from "sonner";
import { errorMessage } from "../../ipc/error-message";
import { uiCopy } from "../../lib/ui-copy";
import { useDialogStore } from "../../stores/dialog-store";
import { useWorkspaceStore } from "../../stores/workspace-store";
import { closeWorktreeTerminals } from "../../terminal/selectors";
import { buttonClass, ConfirmDialog } from "./dialog-frame";
import { keptBranchNotice, refusedForChanges } from "./removal-outcome";
import { worktreeTarget, type WorktreeTarget } from "./targets";
import { worktreeLabel } from "./worktree-label";
import { WorktreeTitle } from "./WorktreeTitle";

const c = uiCopy.workspaceDialogs;
const u = c.cleanUp;

const close = () => useDialogStore.getState().askCleanUp(null);

export default function CleanUpMergedDialog() {
  const target = worktreeTarget(useDialogStore((s) => s.cleanUpTarget));
  if (!target) return null;
  return <CleanUp key={target.worktree.path} target={target} />;
}

function CleanUp({ target }: { target: WorktreeTarget }) {
  const [running, setRunning] = useState(false);
  const { repoId, worktree } = target;
  const label = worktreeLabel(worktree).text;

  const run = async () => {
    setRunning(true);
    try {
      const result = await useWorkspaceStore.getState().cleanUpMergedWorktree(repoId, worktree.path);
      await closeWorktreeTerminals(worktree.path).catch(() => {});
      const notice = keptBranchNotice(result);
      if (notice) toast.info(notice);
      else toast.success(u.done(label));
    } catch (failure) {
      toast.error(u.failed, { description: refusedForChanges(failure) ? u.hasChanges : errorMessage(failure) });
    }
    close();
  };

  return (
    <ConfirmDialog title={<WorktreeTitle worktree={worktree} format={u.title} />} body={u.body(worktree.branch ?? label)}
      onClose={running ? undefined : close}>
      <button type="button" className={buttonClass} disabled={running} onClick={close}>{c.cancel}</button>
      <button type="button" className={`${buttonClass} border-destructive text-destructive`} disabled={running} onClick={() => void run()}>
        {u.submit}
      </button>
    </ConfirmDialog>
  );
}
