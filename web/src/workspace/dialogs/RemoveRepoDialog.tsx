import { toast } from "sonner";
import { errorMessage } from "../../ipc/error-message";
import type { Repo } from "../../ipc/types";
import { uiCopy } from "../../lib/ui-copy";
import { useDialogStore } from "../../stores/dialog-store";
import { useWorkspaceStore } from "../../stores/workspace-store";
import { closeWorktreeTerminals } from "../../terminal/selectors";
import { AlertCancel, buttonClass, ConfirmDialog, destructiveButtonClass } from "./dialog-frame";
import { repoTarget } from "./targets";

const c = uiCopy.workspaceDialogs;
const r = c.removeRepo;

const close = () => useDialogStore.getState().askRemoveRepo(null);

/** Removes the project from the list, then closes the terminals of the worktrees it had. */
async function removeProject(repo: Repo) {
  const store = useWorkspaceStore.getState();
  const paths = (store.worktrees[repo.id] ?? []).map((worktree) => worktree.path);
  await store.removeRepo(repo.id);
  await Promise.allSettled(paths.map((path) => closeWorktreeTerminals(path)));
}

export default function RemoveRepoDialog() {
  const repo = repoTarget(useDialogStore((s) => s.removeRepoTarget));
  if (!repo) return null;
  const run = () => {
    close();
    removeProject(repo).catch((failure: unknown) => toast.error(uiCopy.errors.generic, { description: errorMessage(failure) }));
  };
  return (
    <ConfirmDialog title={r.title(repo.name)} body={repo.linkedRootId !== null ? r.bodyLinked : r.body} onClose={close}>
      <AlertCancel className={buttonClass}>{c.cancel}</AlertCancel>
      <button type="button" className={destructiveButtonClass} onClick={run}>{r.submit}</button>
    </ConfirmDialog>
  );
}
