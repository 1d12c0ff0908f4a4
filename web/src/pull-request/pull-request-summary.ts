// The context panel overview's summary beside "Pull request": "#7 · Open", "No pull request", or
// nothing while unknown. While it shows, the pull request is kept current.
import { uiCopy } from "../lib/ui-copy";
import { pullRequestCopy as copy } from "./pull-request-copy";
import { refreshPullRequest, usePullRequestStore, type PullRequestEntry } from "./pull-request-store";
import { badgeOf } from "./pull-request-view";
import { useRefreshLoop } from "./use-refresh-loop";

export function summaryOf(entry: PullRequestEntry | undefined): string | null {
  if (entry?.status !== "ready") return null;
  const pr = entry.pullRequest;
  return pr === null ? uiCopy.rightPanel.noPullRequest : copy.summary(pr.number, badgeOf(pr).text);
}

export function usePullRequestSummary(worktreePath: string | null): string | null {
  const entry = usePullRequestStore((s) => (worktreePath === null ? undefined : s.entries[worktreePath]));
  useRefreshLoop(worktreePath, () => worktreePath !== null && void refreshPullRequest(worktreePath));
  return summaryOf(entry);
}
