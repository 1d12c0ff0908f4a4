import { beforeEach, describe, expect, it } from "vitest";
import { refusal, scriptedBackend, settle } from "../changes/testing/backend";
import { draftOf, useCreationStore } from "./creation-store";
import { discussionCount, useDiscussionStore } from "./discussion-store";
import { usePullRequestStore } from "./pull-request-store";
import { summaryOf } from "./pull-request-summary";

const W = "/repos/app";
const PR = { number: 7, title: "T", state: "open", isDraft: false };

beforeEach(() => {
  usePullRequestStore.setState({ entries: {} });
  useCreationStore.setState({ infos: {}, drafts: {} });
  useDiscussionStore.setState({ entries: {} });
});

describe("the pull request store", () => {
  it.each([
    ["a pull request", () => PR, { status: "ready", pullRequest: PR }, "#7 · Open"],
    ["none", () => null, { status: "ready", pullRequest: null }, "No pull request"],
    ["a kind of its own", () => { throw refusal("this repository has no GitHub remote", "ghNoRemote"); },
      { status: "error", kind: "ghNoRemote", message: "this repository has no GitHub remote" }, null],
    ["a rejection without a kind", () => { throw "broken"; }, { status: "error", kind: "internal", message: "broken" }, null],
  ])("keeps %s", async (_name, answer, entry, summary) => {
    scriptedBackend({ get_pull_request: answer });
    await usePullRequestStore.getState().refresh(W);
    expect(usePullRequestStore.getState().entries[W]).toEqual(entry);
    expect(summaryOf(usePullRequestStore.getState().entries[W])).toBe(summary);
  });

  it("keeps the newest read when an older answer arrives last", async () => {
    const answers: ((value: unknown) => void)[] = [];
    scriptedBackend({ get_pull_request: () => new Promise((resolve) => answers.push(resolve)) });
    const first = usePullRequestStore.getState().refresh(W);
    const second = usePullRequestStore.getState().refresh(W);
    await settle();
    answers[1]({ ...PR, number: 8 });
    answers[0](PR);
    await Promise.all([first, second]);
    expect(usePullRequestStore.getState().entries[W]).toEqual({ status: "ready", pullRequest: { ...PR, number: 8 } });
  });
});

describe("the creation store", () => {
  it("reads the form or its failure, and keeps drafts per worktree until cleared", async () => {
    const form = { headBranch: "feature", remote: "origin", bases: ["main"], defaultBase: "main", needsPush: true, suggestedTitle: "Add it" };
    scriptedBackend({ get_pull_request_form: () => form });
    await useCreationStore.getState().loadForm(W);
    expect(useCreationStore.getState().infos[W]).toEqual({ status: "ready", form });

    scriptedBackend({ get_pull_request_form: () => { throw refusal("gh is missing", "ghNotInstalled"); } });
    await useCreationStore.getState().loadForm(W);
    expect(useCreationStore.getState().infos[W]).toEqual({ status: "error", kind: "ghNotInstalled", message: "gh is missing" });

    const store = useCreationStore.getState();
    store.updateDraft(W, { title: "Mine" });
    store.updateDraft(W, { draft: true });
    expect(draftOf(useCreationStore.getState(), W)).toEqual({ base: null, title: "Mine", body: "", draft: true });
    expect(draftOf(useCreationStore.getState(), "/other")).toEqual({ base: null, title: null, body: "", draft: false });
    store.clearDraft(W);
    expect(draftOf(useCreationStore.getState(), W).title).toBeNull();
  });
});

describe("the discussion store", () => {
  it("counts comments, reviews and threads once read, and keeps a failure's message", async () => {
    const discussion = {
      comments: [{ id: "1", author: "a", body: "b", createdAt: "" }],
      reviews: [{ author: "a", verdict: "approved", body: "", submittedAt: "" }],
      threads: [{ id: "PRRT_1", path: "x", line: null, resolved: false, outdated: false, comments: [] }],
      threadsError: null,
    };
    const backend = scriptedBackend({ get_pull_request_discussion: () => discussion });
    await useDiscussionStore.getState().refresh(W, 7);
    const entry = useDiscussionStore.getState().entries[W];
    expect(entry).toMatchObject({ status: "ready", discussion });
    expect(discussionCount(entry)).toBe(3);
    expect(backend.calls).toEqual([{ cmd: "get_pull_request_discussion", args: { worktreePath: W, number: 7 } }]);

    scriptedBackend({ get_pull_request_discussion: () => { throw refusal("gh failed: boom", "pullRequest"); } });
    await useDiscussionStore.getState().refresh(W, 7);
    expect(useDiscussionStore.getState().entries[W]).toEqual({ status: "error", message: "gh failed: boom" });
    expect(discussionCount(useDiscussionStore.getState().entries[W])).toBe(0);
  });
});
