// The pull request creation form's choices and rules, from the form information and the draft.
import type { PullRequestForm } from "../bindings/commands";
import { pullRequestCopy as copy } from "./pull-request-copy";

/** What the user has typed or chosen; null fields stand for the form's own suggestion. */
export type CreationDraft = { base: string | null; title: string | null; body: string; draft: boolean };

export const EMPTY_DRAFT: CreationDraft = Object.freeze({ base: null, title: null, body: "", draft: false }) as CreationDraft;

export function chosenBase(form: PullRequestForm, draft: CreationDraft): string {
  return draft.base ?? form.defaultBase;
}

export function chosenTitle(form: PullRequestForm, draft: CreationDraft): string {
  return draft.title ?? form.suggestedTitle;
}

/** The bases offered, with the chosen one first when the remote does not list it. */
export function baseChoices(form: PullRequestForm, base: string): string[] {
  return base === "" || form.bases.includes(base) ? form.bases : [base, ...form.bases];
}

/** Why the chosen base cannot receive the pull request; null when it can. */
export function baseProblem(form: PullRequestForm, base: string): string | null {
  if (base !== form.headBranch) return null;
  const other = form.bases.some((b) => b !== form.headBranch);
  return other ? copy.form.sameBase : copy.form.onlyBranch(form.headBranch);
}

export function canSubmit(form: PullRequestForm, draft: CreationDraft, busy: boolean): boolean {
  const base = chosenBase(form, draft);
  return !busy && chosenTitle(form, draft).trim() !== "" && base !== "" && base !== form.headBranch;
}

/** The line under the form: drafting, else the last notice, else the push that creating does first. */
export function statusLine(form: PullRequestForm, drafting: boolean, notice: string | null): string | null {
  if (drafting) return copy.form.drafting;
  if (notice) return notice;
  return form.needsPush ? copy.form.pushedFirst(form.headBranch, form.remote) : null;
}

export function submitLabel(form: PullRequestForm, creating: boolean): string {
  if (creating) return copy.form.creating;
  return form.needsPush ? copy.form.pushAndCreate : copy.form.create;
}
