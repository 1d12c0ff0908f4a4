// Checks of a pull request: their order, which have a readable log, and what an agent is told
// when they fail.
import type { PullRequest, PullRequestCheck } from "../bindings/commands";

const STATE_ORDER: Record<PullRequestCheck["state"], number> = { failed: 0, pending: 1, passed: 2, skipped: 3 };

/** Failed, pending, passed, skipped; by name within a state. */
export function orderChecks(checks: readonly PullRequestCheck[]): PullRequestCheck[] {
  return [...checks].sort((a, b) => STATE_ORDER[a.state] - STATE_ORDER[b.state] || a.name.localeCompare(b.name));
}

const ACTIONS_JOB = /^https:\/\/.+\/actions\/runs\/\d+\/job\/\d+/;

/** A GitHub Actions job link: the back end can read its log. */
export function hasLog(check: Pick<PullRequestCheck, "detailsUrl">): boolean {
  return check.detailsUrl !== null && ACTIONS_JOB.test(check.detailsUrl);
}

// The rules every agent fixing a failure is given (the commit failure prompt carries the same block).
const RULES = [
  "Rules:",
  "- Work only in this worktree.",
  "- Do not bypass hooks (no --no-verify) and do not turn checks off.",
  "- Do not commit, push or open a pull request. Fix the files, then say what you changed.",
].join("\n");

/** What an agent is told to fix the failing checks of a pull request. */
export function failingChecksPrompt(pr: Pick<PullRequest, "number" | "title" | "headBranch" | "checks">): string {
  const failed = pr.checks.filter((c) => c.state === "failed").map((c) => `- ${c.name}${c.detailsUrl ? `: ${c.detailsUrl}` : ""}`);
  return [
    `Pull request #${pr.number} "${pr.title}" (branch ${pr.headBranch}) has failing checks. Find out why they fail and fix the code.`,
    RULES,
    "The log of a failing GitHub Actions job can be read with `gh run view --job <job id> --log-failed`, where the job id is the number after /job/ in the link.",
    `Failing checks:\n${failed.join("\n")}`,
  ].join("\n\n");
}
