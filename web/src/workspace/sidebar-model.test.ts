import { describe, expect, it } from "vitest";
import { uiCopy } from "../lib/ui-copy";
import { buildScopes } from "./project-tree";
import { summaryText } from "./summary-text";
import { agentCountsByWorktree, agentMark, agentStrip, runningTerminalsByWorktree, summarize, visibleNodes, worktreeLabel } from "./sidebar-model";
import type { SidebarSession } from "./terminal-sessions";
import { folder, repo, worktree } from "./test-records";

function session(worktreePath: string, extra: Partial<SidebarSession> = {}): SidebarSession {
  return { id: Math.random().toString(36), worktreePath, running: true, harness: "claude", agentStatus: "working", exitCode: null, ...extra };
}

describe("worktree label", () => {
  it.each([
    ["the branch", worktree("/w/a", { branch: "feature/x" }), { text: "feature/x", detached: false }],
    ["a detached head's first 7 characters", worktree("/w/a", { branch: null, head: "abcdef0123" }), { text: "abcdef0", detached: true }],
    ["the directory name without either", worktree("/w/dir", { branch: null, head: null }), { text: "dir", detached: false }],
  ])("%s", (_name, input, expected) => {
    expect(worktreeLabel(input)).toEqual(expected);
  });
});

describe("search and the Active filter", () => {
  const folders = [folder("W"), folder("Backend", "W"), folder("empty", "W")];
  const repos = [repo("api", "Backend"), repo("web", "W"), repo("docs", "W")];
  const worktrees = {
    api: [worktree("/api/main", { branch: "main" }), worktree("/api/login", { branch: "fix-login" })],
    web: [worktree("/web/main", { branch: "main" }), worktree("/web/login", { branch: "login-page" })],
    docs: [worktree("/docs/main", { branch: "main" })],
  };
  const scope = buildScopes(folders, repos).listed[0]!;
  const outline = (query: string, activeOnly = false, running = new Map<string, number>()) =>
    visibleNodes(scope, worktrees, query, activeOnly, running).map((node) =>
      node.kind === "group"
        ? `${node.folder.name}{${node.repos.map((r) => `${r.repo.id}:${r.worktrees.map((w) => w.branch).join("+")}`).join(" ")}}`
        : `${node.repo.id}:${node.worktrees.map((w) => w.branch).join("+")}`,
    );

  it.each([
    ["an empty query keeps everything, empty groups too", "  ", ["Backend{api:main+fix-login}", "empty{}", "web:main+login-page", "docs:main"]],
    ["a branch match keeps only that worktree", "LOGIN", ["Backend{api:fix-login}", "web:login-page"]],
    ["a project name match keeps all its worktrees", "doc", ["docs:main"]],
    ["a group name match keeps all its children", "backend", ["Backend{api:main+fix-login}"]],
    ["no match leaves nothing", "zzz", []],
  ])("%s", (_name, query, expected) => {
    expect(outline(query)).toEqual(expected);
  });

  it("Active keeps projects with a running terminal and drops groups left empty", () => {
    expect(outline("", true)).toEqual([]);
    expect(outline("", true, new Map([["/web/login", 1]]))).toEqual(["web:main+login-page"]);
    expect(outline("", true, new Map([["/api/main", 2]]))).toEqual(["Backend{api:main+fix-login}"]);
  });
});

describe("agents", () => {
  it("counts running agent sessions per worktree and those needing the user", () => {
    const sessions = [
      session("/a"),
      session("/a", { agentStatus: "needsYou" }),
      session("/a", { harness: null }),
      session("/a", { running: false, agentStatus: "needsYou" }),
      session("/b", { agentStatus: "needsYou" }),
    ];
    const counts = agentCountsByWorktree(sessions);
    expect(Object.fromEntries(counts)).toEqual({ "/a": { running: 2, needingYou: 1 }, "/b": { running: 1, needingYou: 1 } });
    expect(Object.fromEntries(runningTerminalsByWorktree(sessions))).toEqual({ "/a": 3, "/b": 1 });
    const repos = [repo("r")];
    const summary = summarize(repos, { r: [worktree("/a"), worktree("/b"), worktree("/c")] }, counts);
    expect(summary).toEqual({ projects: 1, worktrees: 3, runningAgents: 3, needingYou: 2 });
  });

  it("shows three chips and +4 for seven agent sessions", () => {
    const sessions = Array.from({ length: 7 }, (_, i) => session("/a", { running: i < 2 }));
    const strip = agentStrip([...sessions, session("/a", { harness: null }), session("/b")], "/a");
    expect(strip.chips).toHaveLength(3);
    expect(uiCopy.agent.more(strip.more)).toBe("+4");
    expect(uiCopy.agent.strip(strip.total, strip.running)).toBe("7 agents, 2 running");
    expect(uiCopy.agent.strip(1, 0)).toBe("1 agent");
  });

  it.each([
    [{ running: false, exitCode: 0 }, "succeeded"],
    [{ running: false, exitCode: 1 }, "failed"],
    [{ running: false, exitCode: null }, "failed"],
    [{ agentStatus: "working" as const }, "working"],
    [{ agentStatus: "needsYou" as const }, "needsYou"],
    [{ agentStatus: "done" as const }, "done"],
    [{ agentStatus: "unknown" as const }, "unknown"],
    [{ agentStatus: "idle" as const }, "idle"],
  ])("marks %o as %s", (extra, expected) => {
    expect(agentMark(session("/a", extra))).toBe(expected);
  });

  it.each([
    [{ projects: 0, worktrees: 0, runningAgents: 0, needingYou: 0 }, "group", "Nothing inside"],
    [{ projects: 1, worktrees: 4, runningAgents: 1, needingYou: 0 }, "group", "1 project, 1 agent running"],
    [{ projects: 1, worktrees: 1, runningAgents: 3, needingYou: 2 }, "project", "1 worktree, 3 agents running, 2 agents need you"],
  ] as const)("summary %o of a %s reads %s", (summary, kind, expected) => {
    expect(summaryText(summary, kind)).toBe(expected);
  });
});
