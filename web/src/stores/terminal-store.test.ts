// The terminal store over a scripted command transport: removal order, exits during restores,
// duplicate announcements, and the close and exit rules of the actions around it.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../bindings/runtime";
import type { AppConfig, TerminalInfo } from "../ipc/types";
import { handleTerminalExit, requestCloseTerminal } from "../terminal/terminal-actions";
import { useConfigStore } from "./config-store";
import { useDialogStore } from "./dialog-store";
import { useTerminalStore, withoutSession } from "./terminal-store";

vi.mock("sonner", () => ({ toast: { error: vi.fn(), info: vi.fn(), success: vi.fn() } }));

function session(id: string, extra: Partial<TerminalInfo> = {}): TerminalInfo {
  return {
    id,
    worktreePath: "/w",
    command: null,
    shell: "bash",
    running: true,
    hibernated: false,
    exitCode: null,
    startedAt: 0,
    harness: null,
    agentStatus: null,
    restorable: false,
    title: null,
    ...extra,
  };
}

type Call = { command: string; args: Record<string, unknown> };
let calls: Call[];
let answers: Record<string, (args: Record<string, unknown>) => Promise<unknown>>;

function settings(terminal: { confirmClose: boolean; closeOnExit: boolean }) {
  const config = { terminal, notifications: { onDone: true, onNeedsYou: true } } as unknown as AppConfig;
  useConfigStore.setState({ snapshot: { config, defaults: config, issues: [], path: "", fileExists: false, fileBroken: false } });
}

beforeEach(() => {
  calls = [];
  answers = {};
  setInvoke((command, args) => {
    calls.push({ command, args });
    const answer = answers[command];
    return answer ? answer(args) : Promise.resolve(null);
  });
  useTerminalStore.setState({ sessions: [], activeByWorktree: {}, focusRequest: null });
  useDialogStore.setState({ closeTerminalId: null });
  settings({ confirmClose: true, closeOnExit: false });
});

describe("removing a session", () => {
  it("makes the neighbour before, else after, active; the last one drops the entry", () => {
    let state = { sessions: [session("A"), session("B"), session("C"), session("X", { worktreePath: "/other" })], activeByWorktree: { "/w": "B", "/other": "X" } };
    const steps: [string, string | undefined][] = [
      ["B", "A"],
      ["A", "C"],
      ["C", undefined],
    ];
    for (const [closed, nowActive] of steps) {
      state = withoutSession(state, closed) as typeof state;
      expect(state.activeByWorktree["/w"]).toBe(nowActive);
    }
    expect(state.activeByWorktree["/other"]).toBe("X");
    expect(state.sessions.map((s) => s.id)).toEqual(["X"]);
    expect(withoutSession(state, "missing")).toBeNull();
  });

  it("keeps a failed remote close listed, and drops a local one before the back end answers", async () => {
    answers.close_terminal = () => Promise.reject({ kind: "terminal", message: "host gone" });
    useTerminalStore.setState({ sessions: [session("L"), session("R", { worktreePath: "vesk-ssh:h/x" })] });
    await useTerminalStore.getState().close("R");
    await useTerminalStore.getState().close("L");
    expect(useTerminalStore.getState().sessions.map((s) => s.id)).toEqual(["R"]);
  });
});

describe("announcements", () => {
  it("does not list a session twice when its creation is also announced", async () => {
    answers.create_terminal = () => Promise.resolve(session("N"));
    const created = await useTerminalStore.getState().create("/w", null);
    useTerminalStore.getState().added(created);
    const { sessions, activeByWorktree } = useTerminalStore.getState();
    expect(sessions.map((s) => s.id)).toEqual(["N"]);
    expect(activeByWorktree["/w"]).toBe("N");
    expect(calls[0]).toEqual({ command: "create_terminal", args: { worktreePath: "/w", command: null, cols: 120, rows: 32, memberId: null } });
  });

  it("leaves the state object alone for a title that did not change or an unknown id", () => {
    useTerminalStore.setState({ sessions: [session("A", { title: "fix" })] });
    const before = useTerminalStore.getState();
    before.setTitle("A", "fix");
    before.setTitle("Z", "other");
    before.woken("A");
    expect(useTerminalStore.getState()).toBe(before);
    before.setTitle("A", "refactor");
    expect(useTerminalStore.getState().sessions[0].title).toBe("refactor");
  });
});

describe("restoring", () => {
  it("lets an exit that arrives during the restore win over the restored record", async () => {
    let finish: (value: TerminalInfo) => void = () => {};
    answers.restore_terminal = () => new Promise((resolve) => (finish = resolve));
    useTerminalStore.setState({ sessions: [session("A", { running: false, restorable: true })] });
    const restoring = useTerminalStore.getState().restore("A");
    void useTerminalStore.getState().restore("A"); // a second click while in flight does nothing
    useTerminalStore.getState().markExited("A", 7, true);
    finish(session("A", { running: true, agentStatus: "working", harness: "claude" }));
    await restoring;
    expect(useTerminalStore.getState().sessions[0]).toMatchObject({ running: false, exitCode: 7, agentStatus: null, restorable: true, harness: "claude" });
    expect(calls.filter((c) => c.command === "restore_terminal")).toHaveLength(1);
  });
});

describe("closing and exits by the settings", () => {
  const cases: { name: string; session: Partial<TerminalInfo>; confirm: boolean; asks: boolean }[] = [
    { name: "a running idle shell asks", session: { running: true }, confirm: true, asks: true },
    { name: "an exited local terminal never asks", session: { running: false, exitCode: 0 }, confirm: true, asks: false },
    { name: "an exited remote terminal that can rejoin asks", session: { running: false, restorable: true, worktreePath: "vesk-ssh:h/x" }, confirm: true, asks: true },
    { name: "a running shell with confirmation off closes at once", session: { running: true }, confirm: false, asks: false },
  ];
  it.each(cases)("$name", ({ session: extra, confirm, asks }) => {
    settings({ confirmClose: confirm, closeOnExit: false });
    useTerminalStore.setState({ sessions: [session("A", extra)] });
    requestCloseTerminal("A");
    expect(useDialogStore.getState().closeTerminalId).toBe(asks ? "A" : null);
    expect(useTerminalStore.getState().sessions.length).toBe(asks ? 1 : 0);
  });

  const exits: { name: string; closeOnExit: boolean; reconnectable: boolean; listed: boolean }[] = [
    { name: "close on exit drops an ended session", closeOnExit: true, reconnectable: false, listed: false },
    { name: "close on exit keeps one that can reconnect", closeOnExit: true, reconnectable: true, listed: true },
    { name: "without close on exit it stays with its code", closeOnExit: false, reconnectable: false, listed: true },
  ];
  it.each(exits)("$name", ({ closeOnExit, reconnectable, listed }) => {
    settings({ confirmClose: true, closeOnExit });
    useTerminalStore.setState({ sessions: [session("A", { harness: "codex", agentStatus: "working" })] });
    handleTerminalExit("A", 3, reconnectable);
    const left = useTerminalStore.getState().sessions;
    expect(left.length).toBe(listed ? 1 : 0);
    if (listed) expect(left[0]).toMatchObject({ running: false, exitCode: 3, agentStatus: null, restorable: reconnectable });
  });
});
