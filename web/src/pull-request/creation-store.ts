// The creation form of each worktree without a pull request: the form information as read, and
// what the user has typed so far. Memory only.
import { create } from "zustand";
import type { IpcErrorKind, PullRequestForm } from "../bindings/commands";
import { unwrapResult } from "../bindings/runtime";
import { commands } from "../ipc/ipc-result";
import { EMPTY_DRAFT, type CreationDraft } from "./creation-form";
import { failureOf } from "./failure-kind";
import { LatestOnly } from "./latest-only";

export type FormInfo = { status: "ready"; form: PullRequestForm } | { status: "error"; kind: IpcErrorKind; message: string };

type CreationState = {
  infos: Record<string, FormInfo>;
  drafts: Record<string, CreationDraft>;
  loadForm(worktreePath: string): Promise<void>;
  updateDraft(worktreePath: string, change: Partial<CreationDraft>): void;
  clearDraft(worktreePath: string): void;
};

const reads = new LatestOnly();

export const useCreationStore = create<CreationState>((set) => ({
  infos: {},
  drafts: {},
  async loadForm(worktreePath) {
    const current = reads.begin(worktreePath);
    let info: FormInfo;
    try {
      info = { status: "ready", form: await unwrapResult(commands.getPullRequestForm(worktreePath)) };
    } catch (error) {
      info = { status: "error", ...failureOf(error) };
    }
    if (current()) set((s) => ({ infos: { ...s.infos, [worktreePath]: info } }));
  },
  updateDraft(worktreePath, change) {
    set((s) => ({ drafts: { ...s.drafts, [worktreePath]: { ...(s.drafts[worktreePath] ?? EMPTY_DRAFT), ...change } } }));
  },
  clearDraft(worktreePath) {
    set((s) => {
      const { [worktreePath]: _gone, ...drafts } = s.drafts;
      return { drafts };
    });
  },
}));

export const draftOf = (state: Pick<CreationState, "drafts">, worktreePath: string): CreationDraft => state.drafts[worktreePath] ?? EMPTY_DRAFT;
