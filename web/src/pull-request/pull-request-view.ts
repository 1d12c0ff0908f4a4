// What the pull request view shows of a `PullRequest`: its badge, merge-state line, review and
// checks facts, which actions it offers, and the texts of read failures.
import type { IpcErrorKind, MergeMethod, PullRequest, PullRequestAction } from "../bindings/commands";
import { pullRequestCopy as copy } from "./pull-request-copy";

/** How a text is coloured: the added or removed diff colour, or muted. */
export type Tone = "added" | "removed" | "muted";

export function badgeOf(pr: Pick<PullRequest, "state" | "isDraft">): { text: string; tone: Tone } {
  if (pr.state === "merged") return { text: copy.badge.merged, tone: "added" };
  if (pr.state === "closed") return { text: copy.badge.closed, tone: "removed" };
  return pr.isDraft ? { text: copy.badge.draft, tone: "muted" } : { text: copy.badge.open, tone: "added" };
}

const openReady = (pr: PullRequest) => pr.state === "open" && !pr.isDraft;

export function canMergeNow(pr: PullRequest): boolean {
  return openReady(pr) && pr.mergeState !== "blocked" && pr.mergeState !== "conflicting";
}

export function canAutoMerge(pr: PullRequest): boolean {
  return openReady(pr) && (pr.mergeState === "blocked" || pr.mergeState === "unstable");
}

/** The merge-state line of an open, ready pull request; null otherwise. */
export function mergeStateLine(pr: PullRequest): { text: string; tone: Tone } | null {
  if (!openReady(pr)) return null;
  const text = copy.mergeState[pr.mergeState](pr.baseBranch);
  return { text, tone: pr.mergeState === "blocked" || pr.mergeState === "conflicting" ? "removed" : "muted" };
}

export function reviewFact(pr: PullRequest): { text: string; tone: Tone } {
  if (pr.review === "approved") return { text: copy.reviewWords.approved, tone: "added" };
  if (pr.review === "changesRequested") return { text: copy.reviewWords.changesRequested, tone: "removed" };
  if (pr.review === "reviewRequired") return { text: copy.reviewWords.reviewRequired, tone: "muted" };
  return { text: copy.reviewWords.none, tone: "muted" };
}

/** Passed, failed and pending counts; skipped checks are left out. */
export function checksFact(pr: PullRequest): { text: string; tone: Tone } {
  if (pr.checks.length === 0) return { text: copy.noChecks, tone: "muted" };
  const count = (state: string) => pr.checks.filter((c) => c.state === state).length;
  const [passed, failed, pending] = [count("passed"), count("failed"), count("pending")];
  const tone: Tone = failed > 0 ? "removed" : pending === 0 ? "added" : "muted";
  return { text: copy.checkCounts(passed, failed, pending), tone };
}

export type ActionButton = {
  id: "reopen" | "markReady" | "mergeNow" | "autoMerge" | "markDraft" | "close";
  /** Shown but not usable: the stand-in for a merge that is not possible now. */
  disabled?: boolean;
};

/** The action buttons in display order; compact leaves out auto-merge, draft and close. */
export function actionButtons(pr: PullRequest, full: boolean): ActionButton[] {
  if (pr.state === "merged") return [];
  if (pr.state === "closed") return [{ id: "reopen" }];
  if (pr.isDraft) return full ? [{ id: "markReady" }, { id: "close" }] : [{ id: "markReady" }];
  const buttons: ActionButton[] = [{ id: "mergeNow", disabled: !canMergeNow(pr) }];
  if (full && canAutoMerge(pr) && !pr.autoMerge) buttons.push({ id: "autoMerge" });
  if (full) buttons.push({ id: "markDraft" }, { id: "close" });
  return buttons;
}

export function actionOf(id: ActionButton["id"], method: MergeMethod): PullRequestAction {
  switch (id) {
    case "mergeNow":
      return { kind: "merge", method, auto: false };
    case "autoMerge":
      return { kind: "merge", method, auto: true };
    default:
      return { kind: id };
  }
}

export function actionDoneText(id: ActionButton["id"]): string {
  return id === "mergeNow" ? copy.actions.done.merge : copy.actions.done[id];
}

/** The detail under "Could not read the pull request". */
export function readFailureDetail(kind: IpcErrorKind, message: string): string {
  switch (kind) {
    case "ghNotInstalled":
    case "ghNotLoggedIn":
    case "ghNoRemote":
      return copy.readDetail[kind];
    case "pullRequest":
      return message;
    default:
      return copy.readDetail.other;
  }
}

/** The text of a failed drafting or creation under the form. */
export function formFailureText(kind: IpcErrorKind, message: string, failure: "draft" | "create"): string {
  switch (kind) {
    case "ghNotInstalled":
    case "ghNotLoggedIn":
    case "invalidPullRequest":
    case "pullRequestExists":
    case "noDifference":
      return copy.form.errors[kind];
    default:
      return copy.form.failure(failure === "draft" ? copy.form.draftFailed : copy.form.createFailed, message);
  }
}

/** The methods offered: the repository's, or squash alone when they could not be read. */
export function offeredMethods(read: MergeMethod[] | "failed" | null): MergeMethod[] {
  if (read === "failed") return ["squash"];
  return read ?? [];
}
