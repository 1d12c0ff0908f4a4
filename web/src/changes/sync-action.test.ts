import { describe, expect, it } from "vitest";
import type { BranchSync } from "../ipc/types";
import { actionHint, actionLabel, decideAction } from "./sync-action";

const branch = (change: Partial<BranchSync> = {}): BranchSync => ({
  branch: "feature",
  upstream: "origin/feature",
  remote: "origin",
  ahead: 0,
  behind: 0,
  rewritten: false,
  ...change,
});

describe("the action of the commit form's button", () => {
  it.each([
    { name: "staged files always commit", staged: 2, sync: branch({ ahead: 3, behind: 1 }), action: "commit", hint: null },
    { name: "no branch state yet", staged: 0, sync: undefined, action: "commit", hint: null },
    { name: "a detached head", staged: 0, sync: branch({ branch: null, ahead: 1 }), action: "commit", hint: null },
    { name: "no remote", staged: 0, sync: branch({ remote: null, upstream: null }), action: "commit", hint: null },
    {
      name: "no upstream publishes, even when nothing is ahead",
      staged: 0,
      sync: branch({ upstream: null }),
      action: "publish",
      hint: "This branch is not on origin yet. Push creates it there.",
    },
    {
      name: "rewritten history force pushes",
      staged: 0,
      sync: branch({ ahead: 1, behind: 1, rewritten: true }),
      action: "forcePush",
      hint: "origin holds old copies of commits you rewrote. A plain push is refused.",
    },
    {
      name: "ahead and behind syncs",
      staged: 0,
      sync: branch({ ahead: 2, behind: 3 }),
      action: "sync",
      hint: "2 to push, 3 to pull. Sync puts your commits on top of origin's.",
    },
    { name: "behind by one pulls", staged: 0, sync: branch({ behind: 1 }), action: "pull", hint: "1 commit to pull from origin" },
    { name: "ahead by two pushes", staged: 0, sync: branch({ ahead: 2 }), action: "push", hint: "2 commits to push to origin" },
    { name: "up to date commits", staged: 0, sync: branch(), action: "commit", hint: null },
  ])("$name", ({ staged, sync, action, hint }) => {
    const decided = decideAction(staged, sync);
    expect(decided).toBe(action);
    expect(actionHint(decided, sync)).toBe(hint);
  });

  it.each([
    ["publish", false, false, "Push"],
    ["push", true, false, "Pushing…"],
    ["pull", false, false, "Pull"],
    ["pull", true, false, "Pulling…"],
    ["sync", false, false, "Sync"],
    ["sync", true, false, "Syncing…"],
    ["forcePush", false, false, "Force push"],
    ["forcePush", false, true, "Force push anyway"],
    ["forcePush", true, true, "Pushing…"],
  ] as const)("%s (running %s, confirming %s) is labelled %s", (action, running, confirming, label) => {
    expect(actionLabel(action, running, confirming)).toBe(label);
  });
});
