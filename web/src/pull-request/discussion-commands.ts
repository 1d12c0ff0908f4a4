// The two pull-request reads whose bindings are not generated yet: the discussion and a check's
// log. Each is one typed call over the same transport as the generated bindings.
import type { IpcError } from "../bindings/commands";
import { send, toResult, type Result } from "../bindings/runtime";

export type DiscussionComment = { id: string; author: string; body: string; createdAt: string; url?: string };
export type ReviewVerdict = "approved" | "changesRequested" | "commented" | "dismissed" | "pending";
export type ReviewSummary = { author: string; verdict: ReviewVerdict; body: string; submittedAt: string };
export type ReviewThread = {
  id: string;
  path: string;
  line: number | null;
  resolved: boolean;
  outdated: boolean;
  comments: DiscussionComment[];
};
export type Discussion = {
  comments: DiscussionComment[];
  reviews: ReviewSummary[];
  threads: ReviewThread[];
  /** The review threads could not be read; the other lists stand. */
  threadsError?: string | null;
};
export type CheckLog = { text: string; truncated: boolean };

export function getPullRequestDiscussion(worktreePath: string, number: number): Promise<Result<Discussion, IpcError>> {
  return toResult<Discussion, IpcError>(send<Discussion>("get_pull_request_discussion", { worktreePath, number }));
}

export function getCheckLog(worktreePath: string, detailsUrl: string, failedOnly: boolean): Promise<Result<CheckLog, IpcError>> {
  return toResult<CheckLog, IpcError>(send<CheckLog>("get_check_log", { worktreePath, detailsUrl, failedOnly }));
}

/** Writes the prompt to a file in the worktree's prompt folder and answers its path. */
export function prepareAgentPrompt(worktreePath: string, prompt: string): Promise<Result<string, IpcError>> {
  return toResult<string, IpcError>(send<string>("prepare_agent_prompt", { worktreePath, prompt }));
}
