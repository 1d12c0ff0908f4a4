// Rules the terminal area derives from the session list and the settings: the seam's counts and
// marks, the agent notification, the status-bar text and the quit dialog's sentence.
import { beforeEach, describe, expect, it } from "vitest";
import type { AgentStatusChanged, AppConfig, DaemonStatus, TerminalInfo } from "../ipc/types";
import { uiCopy } from "../lib/ui-copy";
import { useConfigStore } from "../stores/config-store";
import { useTerminalStore } from "../stores/terminal-store";
import { useWorkspaceStore } from "../stores/workspace-store";
import { daemonText } from "./DaemonStatusItem";
import { agentCountsByWorktree, agentMarksOf, runningAgentsOf, worktreesWithRunningTerminals } from "./selectors";
import { agentNotification } from "./terminal-actions";

function session(id: string, extra: Partial<TerminalInfo> = {}): TerminalInfo {
  return {
    id, worktreePath: "/a", command: null, shell: "bash", running: true, hibernated: false, exitCode: null,
    startedAt: 0, harness: null, agentStatus: null, restorable: false, title: null, ...extra,
  };
}

describe("the seam's readings", () => {
  const sessions = [
    session("shell"),
    session("working", { harness: "claude", agentStatus: "working" }),
    session("asking", { harness: "codex", agentStatus: "needsYou" }),
    session("ended", { harness: "claude", running: false, exitCode: 1 }),
    session("elsewhere", { worktreePath: "/b", running: false }),
  ];

  it("counts running agents and those that need the user, per worktree", () => {
    expect(agentCountsByWorktree(sessions)).toEqual({ "/a": { running: 2, needingYou: 1 } });
    expect([...worktreesWithRunningTerminals(sessions)]).toEqual(["/a"]);
  });

  it("marks every agent session, running or ended, and offers only running agents for text", () => {
    expect(agentMarksOf(sessions, "/a").map((m) => [m.id, m.running])).toEqual([["working", true], ["asking", true], ["ended", false]]);
    expect(runningAgentsOf(sessions, "/a").map((s) => s.id)).toEqual(["working", "asking"]);
  });
});

describe("agent notifications", () => {
  beforeEach(() => {
    const config = { notifications: { onDone: true, onNeedsYou: false } } as unknown as AppConfig;
    useConfigStore.setState({ snapshot: { config, defaults: config, issues: [], path: "", fileExists: true, fileBroken: false } });
    useTerminalStore.setState({ sessions: [session("s", { harness: "claude", agentStatus: "working" }), session("t", { worktreePath: "/loose" })] });
    useWorkspaceStore.setState({
      repos: [{ id: "r", name: "shop", path: "/a", folderId: null, linkedRootId: null, missing: false }],
      worktrees: { r: [{ path: "/a", name: "a", branch: null, head: "0123456789abcdef", baseRef: null, isMain: true, locked: false, prunable: false }] },
    } as never);
  });

  const cases: { name: string; event: AgentStatusChanged; seen: boolean; expected: { title: string; body: string } | null }[] = [
    { name: "done while away", event: { id: "s", harness: "claude", status: "done" }, seen: false, expected: { title: "Agent finished", body: "shop · 0123456" } },
    { name: "done while the window is seen", event: { id: "s", harness: "claude", status: "done" }, seen: true, expected: null },
    { name: "needs you with that setting off", event: { id: "s", harness: "claude", status: "needsYou" }, seen: false, expected: null },
    { name: "the same status again", event: { id: "s", harness: "claude", status: "working" }, seen: false, expected: null },
    { name: "a worktree no project holds", event: { id: "t", harness: null, status: "done" }, seen: false, expected: { title: "Agent finished", body: "/loose" } },
    { name: "an unknown session", event: { id: "zz", harness: null, status: "done" }, seen: false, expected: null },
  ];
  it.each(cases)("$name", ({ event, seen, expected }) => {
    expect(agentNotification(event, seen)).toEqual(expected);
  });
});

describe("texts", () => {
  const status = (extra: Partial<DaemonStatus>): DaemonStatus => ({ enabled: true, state: "connected", sessions: 0, ...extra });
  it.each([
    { status: null, text: null },
    { status: status({ enabled: false }), text: null },
    { status: status({ state: "idle" }), text: "Terminal process: starts with the first terminal" },
    { status: status({ sessions: 1 }), text: "Terminal process: 1 session" },
    { status: status({ sessions: 2 }), text: "Terminal process: 2 sessions" },
    { status: status({ state: "degraded", sessions: 2 }), text: "Terminal process unavailable: terminals run inside Vesk" },
  ])("the status item reads $text", ({ status, text }) => {
    expect(daemonText(status)).toBe(text);
  });

  it("the quit dialog counts its terminals", () => {
    expect(uiCopy.quit.body(1)).toBe("One terminal is still running in the background.");
    expect(uiCopy.quit.body(3)).toBe("3 terminals are still running in the background.");
  });
});
