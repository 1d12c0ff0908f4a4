// What the commit form's button does when nothing is staged, and the line that explains it.
import type { BranchSync } from "../ipc/types";
import { commitsCopy } from "./changes-copy";

export type SyncAction = "commit" | "publish" | "push" | "pull" | "sync" | "forcePush";

/** The action offered for a number of staged files and the branch's state against its remote. */
export function decideAction(staged: number, sync: BranchSync | null | undefined): SyncAction {
  if (staged > 0 || !sync || sync.branch === null || sync.remote === null) return "commit";
  if (sync.upstream === null) return "publish";
  if (sync.rewritten) return "forcePush";
  if (sync.ahead > 0 && sync.behind > 0) return "sync";
  if (sync.behind > 0) return "pull";
  if (sync.ahead > 0) return "push";
  return "commit";
}

/** The status-line hint of an action; commit has none. */
export function actionHint(action: SyncAction, sync: BranchSync | null | undefined): string | null {
  if (action === "commit" || !sync) return null;
  const remote = sync.remote ?? "";
  const hints = commitsCopy.hints;
  switch (action) {
    case "publish":
      return hints.publish(remote);
    case "push":
      return hints.push(sync.ahead, remote);
    case "pull":
      return hints.pull(sync.behind, remote);
    case "sync":
      return hints.sync(sync.ahead, sync.behind, remote);
    case "forcePush":
      return hints.forcePush(remote);
  }
}

/** The button's label for a sync action, idle or running, and after the force-push warning. */
export function actionLabel(action: Exclude<SyncAction, "commit">, running: boolean, confirming: boolean): string {
  const labels = commitsCopy.labels;
  switch (action) {
    case "publish":
    case "push":
      return running ? labels.pushing : labels.push;
    case "pull":
      return running ? labels.pulling : labels.pull;
    case "sync":
      return running ? labels.syncing : labels.sync;
    case "forcePush":
      return running ? labels.pushing : confirming ? labels.forcePushAnyway : labels.forcePush;
  }
}
