// The commit form of each worktree: the message draft and amend choice (kept until a commit
// succeeds), and what the form is doing or last said. Also runs the branch sync actions that the
// form's button offers when there is nothing to commit.
import { create } from "zustand";
import { errorMessage } from "../ipc/error-message";
import { commands, type IpcError, type Result } from "../ipc/ipc-result";
import type { BranchSync } from "../ipc/types";
import { refreshAll, useBranchStore } from "./branch-store";
import { changesCopy, commitsCopy } from "./changes-copy";
import type { SyncAction } from "./sync-action";

const form = changesCopy.form;

export type CommitDraft = { summary: string; description: string; amend: boolean };

export type FormActivity = "commit" | "draft" | "sync";

export type FormState = {
  activity: FormActivity | null;
  /** The last thing the form reported (a draft, a finished sync). */
  notice: string | null;
  /** A failure, shown inline. */
  error: string | null;
  /** A question to confirm before the next press (amending a pushed commit, force pushing). */
  warning: string | null;
  amendConfirmed: boolean;
  forcePushConfirmed: boolean;
  /** The output of the last failed commit, for handing to an agent. */
  failedCommit: string | null;
  /** The message an agent drafted, while its notice shows; the notice goes once the text differs. */
  drafted: { summary: string; description: string } | null;
};

export const EMPTY_DRAFT: CommitDraft = Object.freeze({ summary: "", description: "", amend: false }) as CommitDraft;
export const IDLE_FORM: FormState = Object.freeze({
  activity: null,
  notice: null,
  error: null,
  warning: null,
  amendConfirmed: false,
  forcePushConfirmed: false,
  failedCommit: null,
  drafted: null,
}) as FormState;

type CommitFormStore = {
  drafts: Record<string, CommitDraft>;
  forms: Record<string, FormState>;
  edit(worktreePath: string, change: Partial<Pick<CommitDraft, "summary" | "description">>): void;
  setAmend(worktreePath: string, amend: boolean): Promise<void>;
  draftMessage(worktreePath: string, staged: number): Promise<void>;
  commit(worktreePath: string): Promise<void>;
  runSync(worktreePath: string, action: Exclude<SyncAction, "commit">): Promise<void>;
};

const isBlank = (text: string) => text.trim() === "";

/** Message of a failed command call, whether the command refused or the bridge failed. */
async function failureOf(call: () => Promise<Result<unknown, IpcError>>): Promise<string | null> {
  try {
    const result = await call();
    return result.status === "ok" ? null : result.error.message;
  } catch (error) {
    return errorMessage(error);
  }
}

const SYNC_STEPS: Record<Exclude<SyncAction, "commit">, (worktreePath: string) => Promise<string | null>> = {
  publish: (w) => failureOf(() => commands.pushBranch(w)),
  push: (w) => failureOf(() => commands.pushBranch(w)),
  pull: (w) => failureOf(() => commands.pullBranch(w, "fastForward")),
  sync: async (w) => (await failureOf(() => commands.pullBranch(w, "rebase"))) ?? (await failureOf(() => commands.pushBranch(w))),
  forcePush: (w) => failureOf(() => commands.forcePushBranch(w)),
};

const SYNC_TEXTS = {
  publish: { done: commitsCopy.done.push, failed: commitsCopy.failed.push },
  push: { done: commitsCopy.done.push, failed: commitsCopy.failed.push },
  pull: { done: commitsCopy.done.pull, failed: commitsCopy.failed.pull },
  sync: { done: commitsCopy.done.sync, failed: commitsCopy.failed.sync },
  forcePush: { done: commitsCopy.done.forcePush, failed: commitsCopy.failed.forcePush },
} as const;

export const draftOf = (state: { drafts: Record<string, CommitDraft> }, worktreePath: string) =>
  state.drafts[worktreePath] ?? EMPTY_DRAFT;
export const formOf = (state: { forms: Record<string, FormState> }, worktreePath: string) =>
  state.forms[worktreePath] ?? IDLE_FORM;

export const useCommitFormStore = create<CommitFormStore>((set, get) => {
  const patchDraft = (worktreePath: string, change: Partial<CommitDraft>) =>
    set((state) => ({ drafts: { ...state.drafts, [worktreePath]: { ...draftOf(state, worktreePath), ...change } } }));
  const patchForm = (worktreePath: string, change: Partial<FormState>) =>
    set((state) => ({ forms: { ...state.forms, [worktreePath]: { ...formOf(state, worktreePath), ...change } } }));

  return {
    drafts: {},
    forms: {},
    edit(worktreePath, change) {
      patchDraft(worktreePath, change);
      const { drafted } = formOf(get(), worktreePath);
      const now = draftOf(get(), worktreePath);
      if (drafted && (now.summary !== drafted.summary || now.description !== drafted.description)) {
        patchForm(worktreePath, { drafted: null, notice: null });
      }
    },

    async setAmend(worktreePath, amend) {
      patchDraft(worktreePath, { amend });
      patchForm(worktreePath, { warning: null, amendConfirmed: false });
      const draft = draftOf(get(), worktreePath);
      if (!amend || !isBlank(draft.summary) || !isBlank(draft.description)) return;
      try {
        const result = await commands.getLastCommitMessage(worktreePath);
        if (result.status === "error") throw new Error(result.error.message);
        const now = draftOf(get(), worktreePath);
        // Typing meanwhile wins over the old message.
        if (now.amend && isBlank(now.summary) && isBlank(now.description)) patchDraft(worktreePath, result.data);
      } catch (error) {
        patchForm(worktreePath, { error: errorMessage(error) });
      }
    },

    async draftMessage(worktreePath, staged) {
      if (formOf(get(), worktreePath).activity !== null) return;
      if (staged === 0) {
        patchForm(worktreePath, { notice: form.stageBeforeDrafting, error: null, drafted: null });
        return;
      }
      patchForm(worktreePath, { activity: "draft", notice: null, error: null, drafted: null });
      try {
        const result = await commands.draftCommitMessage(worktreePath);
        if (result.status === "error") throw new Error(result.error.message);
        const { summary, description, agentLabel } = result.data;
        patchDraft(worktreePath, { summary, description });
        patchForm(worktreePath, { activity: null, notice: form.drafted(agentLabel), drafted: { summary, description } });
      } catch (error) {
        patchForm(worktreePath, { activity: null, error: form.draftFailed(errorMessage(error)) });
      }
    },

    async commit(worktreePath) {
      const current = formOf(get(), worktreePath);
      if (current.activity !== null) return;
      const draft = draftOf(get(), worktreePath);
      if (draft.amend && !current.amendConfirmed) {
        const branch = useBranchStore.getState();
        const remote = branch.sync[worktreePath]?.remote ?? null;
        const newest = branch.commits[worktreePath]?.commits[0];
        if (newest?.pushed && remote !== null) {
          patchForm(worktreePath, { warning: form.pushedWarning(remote), amendConfirmed: true, error: null });
          return;
        }
      }
      patchForm(worktreePath, { activity: "commit", error: null, failedCommit: null });
      const failure = await failureOf(() =>
        commands.commitChanges(worktreePath, draft.summary, draft.description, draft.amend, current.amendConfirmed),
      );
      if (failure === null) {
        set((state) => {
          const drafts = { ...state.drafts };
          delete drafts[worktreePath];
          return { drafts };
        });
        patchForm(worktreePath, { activity: null, warning: null, amendConfirmed: false, notice: null });
      } else {
        patchForm(worktreePath, { activity: null, error: failure, failedCommit: failure });
      }
      await refreshAll(worktreePath);
    },

    async runSync(worktreePath, action) {
      const current = formOf(get(), worktreePath);
      if (current.activity !== null) return;
      const sync: BranchSync | undefined = useBranchStore.getState().sync[worktreePath];
      const remote = sync?.remote ?? "";
      if (action === "forcePush" && !current.forcePushConfirmed) {
        patchForm(worktreePath, {
          warning: commitsCopy.forcePushWarning(sync?.behind ?? 0, remote),
          forcePushConfirmed: true,
          notice: null,
          error: null,
        });
        return;
      }
      patchForm(worktreePath, { activity: "sync", notice: null, error: null, warning: null, forcePushConfirmed: false });
      const failure = await SYNC_STEPS[action](worktreePath);
      const texts = SYNC_TEXTS[action];
      patchForm(
        worktreePath,
        failure === null ? { activity: null, notice: texts.done(remote) } : { activity: null, error: commitsCopy.failure(texts.failed, failure) },
      );
      await refreshAll(worktreePath);
    },
  };
});
