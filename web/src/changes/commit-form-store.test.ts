import { beforeEach, describe, expect, it } from "vitest";
import type { BranchSync, CommitEntry } from "../ipc/types";
import { useBranchStore } from "./branch-store";
import { useChangesStore } from "./changes-store";
import { draftOf, formOf, useCommitFormStore } from "./commit-form-store";
import { refusal, scriptedBackend, type Handler } from "./testing/backend";

const W = "/repos/app";
const SYNC: BranchSync = { branch: "feature", upstream: "origin/feature", remote: "origin", ahead: 0, behind: 0, rewritten: false };
const commit = (pushed: boolean): CommitEntry => ({ hash: "a".repeat(40), shortHash: "aaaaaaa", subject: "Add parser", author: "Ann", timestamp: 0, pushed });

function backend(handlers: Record<string, Handler> = {}, sync: Partial<BranchSync> = {}, commits: CommitEntry[] = [commit(true)]) {
  useBranchStore.setState({ sync: { [W]: { ...SYNC, ...sync } }, commits: { [W]: { commits, readAt: 0 } }, commitFiles: {} });
  return scriptedBackend({
    get_branch_sync: () => ({ ...SYNC, ...sync }),
    list_commits: () => commits,
    ...handlers,
  });
}

const form = () => useCommitFormStore.getState();
const state = () => formOf(form(), W);
const draft = () => draftOf(form(), W);
const MUTATIONS = ["commit_changes", "push_branch", "pull_branch", "force_push_branch", "get_last_commit_message", "draft_commit_message"];

beforeEach(() => {
  useCommitFormStore.setState({ drafts: {}, forms: {} });
  useChangesStore.setState({ byWorktree: {} });
});

describe("committing", () => {
  it("fills an empty message from the last commit when amend turns on, then asks once before amending a pushed commit", async () => {
    const b = backend({ get_last_commit_message: () => ({ summary: "Add parser", description: "With tests." }) });
    await form().setAmend(W, true);
    expect(draft()).toEqual({ summary: "Add parser", description: "With tests.", amend: true });

    await form().commit(W);
    expect(state().warning).toBe("That commit is already on origin. Amending rewrites it, and the branch will need a force push.");
    expect(state().amendConfirmed).toBe(true);
    expect(b.names("commit_changes")).toEqual([]);

    await form().commit(W);
    expect(b.calls.find((c) => c.cmd === "commit_changes")?.args).toEqual({
      worktreePath: W,
      summary: "Add parser",
      description: "With tests.",
      amend: true,
      allowPushed: true,
    });
    expect(draft()).toEqual({ summary: "", description: "", amend: false });
    expect(state()).toMatchObject({ activity: null, warning: null, amendConfirmed: false });
    expect(b.names("refresh_changes", "get_branch_sync", "list_commits").sort()).toEqual(["get_branch_sync", "list_commits", "refresh_changes"]);
  });

  it("keeps a typed message when amend turns on, and amends an unpushed commit without asking", async () => {
    const b = backend({}, {}, [commit(false)]);
    form().edit(W, { summary: "Fix it" });
    await form().setAmend(W, true);
    await form().commit(W);
    expect(b.names(...MUTATIONS)).toEqual(["commit_changes"]);
    expect(b.calls.find((c) => c.cmd === "commit_changes")?.args).toMatchObject({ summary: "Fix it", amend: true, allowPushed: false });
  });

  it("keeps the draft and shows git's output when the commit fails", async () => {
    backend({
      commit_changes: () => {
        throw refusal("pre-commit hook failed: lint");
      },
    });
    form().edit(W, { summary: "Add parser", description: "Body" });
    await form().commit(W);
    expect(state()).toMatchObject({ activity: null, error: "pre-commit hook failed: lint", failedCommit: "pre-commit hook failed: lint" });
    expect(draft()).toEqual({ summary: "Add parser", description: "Body", amend: false });
  });

  it.each([
    { name: "nothing staged asks to stage first", staged: 0, handler: undefined, notice: "Stage the files you want to commit, then generate the message.", error: null, calls: [] },
    {
      name: "a draft replaces the message and names its agent",
      staged: 1,
      handler: () => ({ summary: "Add parser", description: "Body", agentLabel: "Codex" }),
      notice: "Drafted with Codex. Review it before committing.",
      error: null,
      calls: ["draft_commit_message"],
    },
    {
      name: "a failed draft says why",
      staged: 1,
      handler: () => {
        throw refusal("no agent installed", "commitDraft");
      },
      notice: null,
      error: "Could not generate a message: no agent installed",
      calls: ["draft_commit_message"],
    },
  ])("drafting: $name", async ({ staged, handler, notice, error, calls }) => {
    const b = backend(handler ? { draft_commit_message: handler } : {});
    await form().draftMessage(W, staged);
    expect(b.names()).toEqual(calls);
    expect(state()).toMatchObject({ notice, error, activity: null });
    if (notice?.startsWith("Drafted")) expect(draft()).toMatchObject({ summary: "Add parser", description: "Body" });
  });

  it("drops the drafted notice once the message differs from the draft, and only then", async () => {
    backend({ draft_commit_message: () => ({ summary: "Add parser", description: "Body", agentLabel: "Claude Code" }) });
    await form().draftMessage(W, 1);
    form().edit(W, { summary: "Add parser" });
    expect(state().notice).toBe("Drafted with Claude Code. Review it before committing.");
    form().edit(W, { summary: "Add the parser" });
    expect(state().notice).toBeNull();
    form().edit(W, { summary: "Add parser" });
    expect(state().notice).toBeNull();
  });
});

describe("sync actions", () => {
  it.each([
    { action: "push", calls: [["push_branch"]], notice: "Pushed to origin." },
    { action: "publish", calls: [["push_branch"]], notice: "Pushed to origin." },
    { action: "pull", calls: [["pull_branch", "fastForward"]], notice: "Pulled from origin." },
    { action: "sync", calls: [["pull_branch", "rebase"], ["push_branch"]], notice: "Synced with origin." },
  ] as const)("$action runs its commands and says so", async ({ action, calls, notice }) => {
    const b = backend();
    await form().runSync(W, action);
    expect(b.calls.filter((c) => MUTATIONS.includes(c.cmd)).map((c) => (c.args.kind ? [c.cmd, c.args.kind] : [c.cmd]))).toEqual(calls);
    expect(state()).toMatchObject({ notice, error: null, activity: null });
    expect(b.names("refresh_changes")).toEqual(["refresh_changes"]);
  });

  it("stops a sync at a failed pull and names the action that failed", async () => {
    const b = backend({
      pull_branch: () => {
        throw refusal("could not apply 1a2b3c");
      },
    });
    await form().runSync(W, "sync");
    expect(b.names(...MUTATIONS)).toEqual(["pull_branch"]);
    expect(state()).toMatchObject({ notice: null, error: "Could not sync: could not apply 1a2b3c" });
  });

  it("asks before force pushing with the count of replaced commits, then pushes", async () => {
    const b = backend({}, { ahead: 1, behind: 2, rewritten: true });
    await form().runSync(W, "forcePush");
    expect(state().warning).toBe(
      "This replaces 2 commits on origin with your rewritten history. If someone pushed in the meantime, git refuses it.",
    );
    expect(b.names(...MUTATIONS)).toEqual([]);
    await form().runSync(W, "forcePush");
    expect(b.names(...MUTATIONS)).toEqual(["force_push_branch"]);
    expect(state()).toMatchObject({ warning: null, forcePushConfirmed: false, notice: "Replaced the branch on origin." });
  });
});
