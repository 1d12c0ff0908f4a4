import { describe, expect, it } from "vitest";
import type { TerminalInfo } from "../ipc/types";
import { deriveStatus, memberFromSnapshot, withStatuses, type Member } from "./member-status";
import { engineLabel, isSafeRelativePath, latestActivity, memberLabels, runningForLabel, shortAge, timeSince } from "./team-labels";
import { statusText } from "./team-icons";
import { collapsedAncestors, connectionKind, mayOrchestrate, mayPair } from "./team-rules";
import type { TeamMember } from "./team-types";

function snapshotMember(fields: Partial<TeamMember>): TeamMember {
  return {
    id: "m",
    worktree: "/w",
    kind: "agent",
    role: "Worker",
    harness: "claude",
    botId: null,
    parentId: null,
    orchestrator: false,
    task: "",
    acceptance: "",
    taskState: null,
    dependsOn: [],
    dispatchState: null,
    executionWorktree: null,
    sessionId: null,
    expanded: false,
    workerState: null,
    lastMessage: null,
    ...fields,
  };
}

const member = (fields: Partial<TeamMember> = {}): Member => memberFromSnapshot(snapshotMember(fields));

function session(fields: Partial<TerminalInfo>): TerminalInfo {
  return {
    id: "s",
    worktreePath: "/w",
    command: null,
    shell: "bash",
    running: true,
    hibernated: false,
    exitCode: null,
    startedAt: 1000,
    harness: "claude",
    agentStatus: null,
    restorable: false,
    title: null,
    ...fields,
  } as TerminalInfo;
}

describe("member status", () => {
  it.each([
    { name: "a bot", m: { kind: "bot" as const, botId: "b1", harness: null }, s: undefined, want: "idle" },
    { name: "an agent without a session", m: {}, s: undefined, want: "idle" },
    { name: "a running agent takes its agent status", m: { sessionId: "s" }, s: { agentStatus: "working" as const }, want: "working" },
    { name: "a running agent without status waits", m: { sessionId: "s" }, s: {}, want: "idle" },
    { name: "an ended session", m: { sessionId: "s" }, s: { running: false }, want: "closed" },
    { name: "a session no longer listed", m: { sessionId: "s" }, s: undefined, want: "closed" },
    {
      name: "a restorable remote session",
      m: { sessionId: "s", worktree: "vesk-ssh://x" },
      s: { running: false, restorable: true, worktreePath: "vesk-ssh://x" },
      want: "disconnected",
    },
    { name: "a restorable local session", m: { sessionId: "s" }, s: { running: false, restorable: true }, want: "closed" },
    {
      name: "a running remote worker that needs you",
      m: { sessionId: "s", workerState: "running" },
      s: { agentStatus: "needsYou" as const, worktreePath: "vesk-ssh://x" },
      want: "needsYou",
    },
    { name: "the same worker locally", m: { sessionId: "s", workerState: "running" }, s: { agentStatus: "needsYou" as const }, want: "working" },
    { name: "a done worker", m: { workerState: "done" }, s: undefined, want: "done" },
    { name: "a failed worker", m: { workerState: "failed" }, s: undefined, want: "failed" },
    { name: "a stopped worker", m: { workerState: "stopped" }, s: undefined, want: "closed" },
    { name: "an unknown worker state counts as none", m: { workerState: "paused" }, s: undefined, want: "idle" },
  ])("$name: $want", ({ m, s, want }) => {
    expect(deriveStatus(member(m), s === undefined ? undefined : session(s))).toBe(want);
  });

  it("keeps the same list when no status changed", () => {
    const list = [member({ id: "a" }), member({ id: "b" })];
    expect(withStatuses(list, [])).toBe(list);
    const next = withStatuses([member({ id: "a", sessionId: "s" })], [session({ agentStatus: "done" })]);
    expect(next[0].status).toBe("done");
  });

  it("refuses a bot without its bot id", () => {
    expect(() => member({ id: "x", kind: "bot", botId: null })).toThrow("team member x is missing its bot");
  });

  it("reads the activity from the newest message", () => {
    const m = member({ lastMessage: { id: "1", kind: "noReport", body: "stopped", createdAt: 50 } });
    expect(m.activity).toEqual({ text: "stopped", at: 50, kind: "noReport" });
    expect(member({ lastMessage: { id: "1", kind: "task", body: "t", createdAt: 5 } }).activity.kind).toBe("other");
  });
});

describe("labels", () => {
  it.each([
    [0, "now"],
    [59, "now"],
    [60, "1m"],
    [3599, "59m"],
    [3600, "1h"],
    [86399, "23h"],
    [86400, "1d"],
    [-30, "now"],
  ])("short age of %i seconds is %s", (elapsed, want) => {
    expect(shortAge(1000, (1000 + elapsed) * 1000)).toBe(want);
  });

  it.each([
    [0, "just now"],
    [59.4, "just now"],
    [59.6, "1 min ago"],
    [3600, "1 h ago"],
    [86400 * 29, "29 d ago"],
    [86400 * 49, "1970-01-11"],
  ])("time since an activity %s seconds ago is %s", (elapsed, want) => {
    expect(timeSince(864000, (864000 + (elapsed as number)) * 1000)).toBe(want);
  });

  it("status words: a plain shell's live session waits, as an agent's without a status does", () => {
    const shell = member({ harness: null, sessionId: "s" });
    expect(statusText(deriveStatus(shell, session({ harness: null })))).toBe("Waiting");
    expect(statusText(deriveStatus(shell, session({ harness: null, running: false })))).toBe("Closed");
    const agent = member({ sessionId: "s" });
    expect(statusText(deriveStatus(agent, session({})))).toBe("Waiting");
  });

  it("running-for label", () => {
    const running = { ...member({ sessionId: "s" }), status: "working" as const };
    expect(runningForLabel(running, session({ startedAt: 1000 }), 1010_000)).toBe("Just started");
    expect(runningForLabel(running, session({ startedAt: 1000 }), 1000_000 + 125_000)).toBe("Running 2m");
    expect(runningForLabel({ ...running, status: "done" }, session({}), 2_000_000)).toBeNull();
    expect(runningForLabel(running, session({ running: false }), 2_000_000)).toBeNull();
  });

  it("engine label", () => {
    const presets = [{ id: "claude", label: "Claude Code", command: "claude", harness: "claude" }] as never;
    expect(engineLabel(member({}), presets, null)).toBe("Claude Code");
    expect(engineLabel(member({ harness: "codex" }), presets, null)).toBe("codex");
    expect(engineLabel(member({ harness: null, sessionId: "s" }), presets, null)).toBe("");
    expect(engineLabel(member({ harness: null }), presets, null)).toBe("No agent yet");
    const bot = { ...member({ harness: null }), kind: "bot" as const, botId: "b1" };
    const bots = (provider: string, model: string | null) => [{ id: "b1", provider, model }] as never;
    expect(engineLabel(bot, presets, bots("claude", null))).toBe("Claude (CLI)");
    expect(engineLabel(bot, presets, bots("chatgpt", "gpt-5"))).toBe("ChatGPT / Codex · gpt-5");
    expect(engineLabel(bot, presets, bots("mistral", null))).toBe("mistral");
    expect(engineLabel(bot, presets, null)).toBe("");
  });

  it("numbers same-role members with the same detail by member key", () => {
    const presets = [{ id: "claude", label: "Claude Code", command: "claude", harness: "claude" }] as never;
    const labels = memberLabels(
      [member({ id: "b2", role: "Dev" }), member({ id: "a1", role: "Dev" }), member({ id: "c", role: "Dev", harness: "codex", task: "Fix" }), member({ id: "d", role: "Lead" })],
      presets,
    );
    expect(Object.fromEntries(labels)).toEqual({ a1: "Dev · Claude Code #1", b2: "Dev · Claude Code #2", c: "Dev · codex · Fix", d: "Lead" });
  });

  it("latest activity skips empty texts and keeps team order on ties", () => {
    const a = member({ id: "a", lastMessage: { id: "1", kind: "done", body: "x", createdAt: 10 } });
    const b = member({ id: "b", lastMessage: { id: "2", kind: "done", body: "y", createdAt: 10 } });
    const c = member({ id: "c", lastMessage: { id: "3", kind: "done", body: "", createdAt: 20 } });
    expect(latestActivity([a, b, c])?.id).toBe("a");
    expect(latestActivity([c])).toBeNull();
  });

  it.each([
    ["src/a.ts", true],
    ["", false],
    ["/etc/passwd", false],
    ["../up", false],
    ["a/./b", false],
    ["a//b", false],
    ["a\\b", false],
    ["C:/x", false],
  ])("safe relative path %s: %s", (path, want) => {
    expect(isSafeRelativePath(path)).toBe(want);
  });

  it("counts a safe path's 4096 in characters: 4096 emoji pass, one more does not", () => {
    expect(isSafeRelativePath("😀".repeat(4096))).toBe(true);
    expect(isSafeRelativePath("😀".repeat(4097))).toBe(false);
  });
});

describe("map rules", () => {
  const members = [
    member({ id: "r", orchestrator: true }),
    member({ id: "a", parentId: "r", orchestrator: true }),
    member({ id: "b", parentId: "a" }),
    member({ id: "bot1", kind: "bot", botId: "x", orchestrator: true, harness: null }),
    member({ id: "bot2", kind: "bot", botId: "y", orchestrator: true, harness: null }),
    member({ id: "far", worktree: "/other", orchestrator: true }),
  ];

  it.each([
    ["left", "right", { kind: "talks", from: "s", to: "t" }],
    ["right", "left", { kind: "talks", from: "s", to: "t" }],
    ["bottom", "top", { kind: "orchestrates", parent: "s", child: "t" }],
    ["top", "bottom", { kind: "orchestrates", parent: "t", child: "s" }],
    ["top", "left", null],
    ["bottom", "bottom", null],
  ] as const)("handles %s to %s", (from, to, want) => {
    expect(connectionKind("s", from, "t", to)).toEqual(want);
  });

  it.each([
    ["r", "b", true],
    ["r", "r", false],
    ["b", "r", false],
    ["a", "r", false],
    ["r", "bot1", false],
    ["far", "b", false],
    ["r", "missing", false],
  ])("%s may orchestrate %s: %s", (parent, child, want) => {
    expect(mayOrchestrate(members, parent, child)).toBe(want);
  });

  it.each([
    ["b", "r", [], true],
    ["b", "b", [], false],
    ["bot1", "bot2", [], false],
    ["a", "b", [], false],
    ["b", "r", [{ a: "r", b: "b" }], false],
    ["b", "far", [], false],
  ])("%s may pair with %s: %s", (a, b, pairs, want) => {
    expect(mayPair(members, pairs as never, a, b)).toBe(want);
  });

  it("names the collapsed ancestors to open, topmost first", () => {
    expect(collapsedAncestors(members, new Set(), "b")).toEqual(["r", "a"]);
    expect(collapsedAncestors(members, new Set(["r"]), "b")).toEqual(["a"]);
    expect(collapsedAncestors([member({ id: "x", parentId: "gone" })], new Set(), "x")).toBeNull();
  });
});
