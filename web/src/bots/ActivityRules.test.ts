// The activity rules: merging snapshots into known runs, what a run's line says, and grouping work.
import { describe, expect, it } from "vitest";
import type { ActivityRun, ActivityStep, BotWorkItem, BotWorkStatus, WorktreeInfo } from "../bindings/commands";
import { formatDuration, groupWork, mergeActivity, needsCount, repliesToList, runningLabel, runSummary, stepGroups, stepsNote, worktreeLocation } from "./ActivityRules";

const step = (id: number, kind: ActivityStep["kind"], state: ActivityStep["state"]): ActivityStep => ({ id, kind, state });
const run = (replyId: string, extra: Partial<ActivityRun> = {}): ActivityRun => ({
  id: `run-${replyId}`,
  replyId,
  author: "ana",
  startedAtMs: 1000,
  finishedAtMs: null,
  state: "running",
  steps: [],
  omitted: 0,
  ...extra,
});
const snapshot = (runs: ActivityRun[], removedReplies: string[] = []) => ({ revision: 1, runs, removedReplies });

describe("merging a snapshot", () => {
  it("drops removed replies, takes the first run of a reply, and keeps an unchanged run as it was", () => {
    const known = { a: run("a"), b: run("b"), gone: run("gone") };
    const same = run("a");
    const merged = mergeActivity(known, snapshot([same, run("a", { state: "failed" }), run("c", { startedAtMs: 500 })], ["gone"]), new Set(["a", "b", "c"]));
    expect(Object.keys(merged.byReply).sort()).toEqual(["a", "b", "c"]);
    expect(merged.byReply.a).toBe(known.a);
    // A run replaces the known one when anything the line shows differs.
    const changes: Partial<ActivityRun>[] = [
      { id: "other" },
      { finishedAtMs: 2000 },
      { state: "finished" },
      { omitted: 1 },
      { steps: [step(0, "read", "running")] },
    ];
    for (const change of changes) {
      expect(mergeActivity(known, snapshot([run("a", change)]), new Set()).byReply.a).not.toBe(known.a);
    }
    const withStep = { a: run("a", { steps: [step(0, "read", "running")] }) };
    expect(mergeActivity(withStep, snapshot([run("a", { steps: [step(0, "read", "finished")] })]), new Set()).byReply.a.steps[0].state).toBe("finished");
  });

  it("orders hidden replies first, then by start, keeps the last 140 and names the last running run", () => {
    const runs = Array.from({ length: 150 }, (_, i) => run(`r${i}`, { startedAtMs: i, state: i % 2 ? "running" : "finished" }));
    const merged = mergeActivity({}, snapshot(runs), new Set(["r0"]));
    const kept = Object.keys(merged.byReply);
    expect(kept).toHaveLength(140);
    expect(kept).toContain("r0");
    expect(kept).not.toContain("r10");
    expect(kept).toContain("r11");
    // r0 is visible, so it sorts last; the last running run is the newest hidden one.
    expect(merged.running?.replyId).toBe("r149");
    expect(mergeActivity({}, snapshot([run("x", { state: "finished" })]), new Set()).running).toBeNull();
  });

  it("lists only the last 100 visible replies without a run", () => {
    const visible = Array.from({ length: 120 }, (_, i) => `m${i}`);
    const listed = repliesToList(visible, { m119: run("m119") });
    expect(listed).toHaveLength(100);
    expect(listed[0]).toBe("m19");
    expect(listed.at(-1)).toBe("m118");
  });
});

describe("the activity line", () => {
  it("says what a running run does", () => {
    expect(runningLabel(run("a"))).toBe("Working");
    expect(runningLabel(run("a", { steps: [step(0, "edit", "running"), step(1, "search", "finished")] }))).toBe("Editing");
    expect(runningLabel(run("a", { steps: [step(0, "edit", "running"), step(1, "worker", "running")] }))).toBe("Coordinating a worker");
  });

  it("sums up an ended run", () => {
    const cases: [Partial<ActivityRun>, string][] = [
      [{ state: "finished", finishedAtMs: 1000 + 42_900, steps: [step(0, "read", "finished")] }, "Worked for 42s · 1 action"],
      [{ state: "finished", finishedAtMs: 1000 + 125_000, steps: [step(0, "read", "failed"), step(1, "read", "failed")], omitted: 3 }, "Worked for 2m 5s · 5 actions · 2 failed"],
      [{ state: "interrupted" }, "Turn interrupted · 0 actions"],
      [{ state: "failed", finishedAtMs: 5000 }, "Turn failed · 0 actions"],
      [{ state: "stopped", finishedAtMs: 5000 }, "Stopped · 0 actions"],
    ];
    for (const [change, text] of cases) expect(runSummary(run("a", change))).toBe(text);
    expect(formatDuration(59_999)).toBe("59s");
    expect(formatDuration(60_000)).toBe("1m 0s");
  });

  it("groups consecutive steps of one kind and state, and notes omitted or missing steps", () => {
    const ended = run("a", {
      state: "finished",
      steps: [step(0, "read", "finished"), step(1, "read", "finished"), step(2, "command", "failed"), step(3, "read", "finished"), step(4, "tool", "interrupted")],
    });
    expect(stepGroups(ended).map((g) => g.text)).toEqual([
      "Read context ×2 · Finished",
      "Run command · Failed",
      "Read context · Finished",
      "Tool action · No result received",
    ]);
    expect(stepsNote(ended)).toBeNull();
    expect(stepsNote(run("a", { omitted: 4, steps: [step(0, "read", "finished")] }))).toBe("4 more actions recorded as a count");
    expect(stepsNote(run("a"))).toBe("No tool details were reported for this turn.");
  });
});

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
