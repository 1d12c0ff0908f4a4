// The work list's rules: grouping and counting a bot's work, and naming where a worktree is.
import { describe, expect, it } from "vitest";
import type { BotWorkItem, BotWorkStatus, WorktreeInfo } from "../../bindings/commands";
import { groupWork, needsCount, worktreeLocation } from "./ActivityRules";

describe("the work list", () => {
  const item = (id: string, status: BotWorkStatus, extra: Partial<BotWorkItem> = {}): BotWorkItem => ({
    id,
    memberId: `m-${id}`,
    role: "builder",
    task: `task ${id}`,
    acceptance: "",
    teamWorktree: "/w/team",
    executionWorktree: "/w/exec",
    sessionId: null,
    origin: null,
    status,
    dependsOn: [],
    reports: [],
    ...extra,
  });

  it("groups rows in order and counts what needs the person over available keys", () => {
    const rows = [item("1", "done"), item("2", "needsYou"), item("3", "queued"), item("4", "working"), item("5", "unknown"), item("6", "stopped")];
    expect(groupWork(rows).map((g) => [g.group, g.rows.map((r) => r.id)])).toEqual([
      ["needs", ["2"]],
      ["working", ["4"]],
      ["waiting", ["3", "5"]],
      ["closed", ["1", "6"]],
    ]);
    const needy = { rows: [item("a", "needsYou"), item("b", "needsYou")], loading: false, unavailable: false };
    expect(needsCount([needy, { ...needy, unavailable: true }, undefined, { rows: [item("c", "needsYou")], loading: false, unavailable: false }])).toBe(3);
  });

  it("names a worktree by project, checkout and host", () => {
    const tree = (path: string, extra: Partial<WorktreeInfo> = {}): WorktreeInfo => ({
      path,
      name: "feature-x",
      branch: null,
      head: null,
      baseRef: null,
      isMain: false,
      locked: false,
      prunable: false,
      ...extra,
    });
    const repos = [{ id: "r1", name: "vesk" }];
    const worktrees = {
      r1: [tree("/w/main", { branch: "main" }), tree("/w/x"), tree("/w/gone", { prunable: true }), tree("/w/far", { branch: "b", destination: { hostId: "h", label: "build box", path: "/far" } })],
    };
    expect(worktreeLocation("/w/main", repos, worktrees)).toBe("vesk · main · This computer");
    expect(worktreeLocation("/w/x", repos, worktrees)).toBe("vesk · feature-x · This computer");
    expect(worktreeLocation("/w/far", repos, worktrees)).toBe("vesk · b · build box");
    expect(worktreeLocation("/w/gone", repos, worktrees)).toBe("Checkout unavailable");
    expect(worktreeLocation("/nowhere", repos, worktrees)).toBe("Checkout unavailable");
  });
});
