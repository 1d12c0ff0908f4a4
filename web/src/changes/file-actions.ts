// Staging, unstaging and discarding. A failure shows its toast; the list is read again either way,
// so a partial success shows as such.
import { toast } from "sonner";
import { errorMessage } from "../ipc/error-message";
import { commands, type IpcError, type Result } from "../ipc/ipc-result";
import { changesCopy } from "./changes-copy";
import { useChangesStore } from "./changes-store";

const failures = changesCopy.failures;

async function run(worktreePath: string, failureTitle: string, call: () => Promise<Result<null, IpcError>>): Promise<boolean> {
  let ok = false;
  try {
    const result = await call();
    if (result.status === "ok") ok = true;
    else toast.error(failureTitle, { description: result.error.message });
  } catch (error) {
    toast.error(failureTitle, { description: errorMessage(error) });
  }
  await useChangesStore.getState().refresh(worktreePath);
  return ok;
}

export const stageFile = (worktreePath: string, path: string) =>
  run(worktreePath, failures.stage, () => commands.stageChange(worktreePath, path));

export const stageFiles = (worktreePath: string, paths: string[]) =>
  run(worktreePath, failures.stage, () => commands.stageChanges(worktreePath, paths));

export const unstageFile = (worktreePath: string, path: string, originalPath: string | null) =>
  run(worktreePath, failures.unstage, () => commands.unstageChange(worktreePath, path, originalPath));

export const discardPaths = (worktreePath: string, paths: string[]) =>
  run(worktreePath, failures.discard, () => commands.discardChanges(worktreePath, paths));
