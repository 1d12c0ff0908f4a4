// The team store over a scripted command transport: newest load wins, vanished selections, member
// additions whose terminal fails, dismissing an open agent, refusals and note outcomes.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../bindings/runtime";
import type { AppConfig, TerminalInfo } from "../ipc/types";
import { configure, flush, setProbeEnvironment, type ProbeEnvironment } from "../performance/performance-probe";
import { useAgentCatalogStore } from "../stores/agent-catalog-store";
import { useConfigStore } from "../stores/config-store";
import { useDialogStore } from "../stores/dialog-store";
import { useTerminalStore } from "../stores/terminal-store";
import { useWorkspaceStore } from "../stores/workspace-store";
import { useTeamStore } from "./team-store";
import type { TeamMember, TeamSnapshot } from "./team-types";

const toasts = vi.hoisted(() => ({ error: vi.fn(), success: vi.fn(), warning: vi.fn(), info: vi.fn() }));
vi.mock("sonner", () => ({ toast: toasts }));

function member(id: string, extra: Partial<TeamMember> = {}): TeamMember {
  return {
    id,
    worktree: "/w",
    kind: "agent",
    role: id,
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
    ...extra,
  };
}

const snapshot = (members: TeamMember[]): TeamSnapshot => ({ members, pairs: [], notes: [], noteLinks: [] });

type Answer = (args: Record<string, unknown>) => unknown;
let calls: { command: string; args: Record<string, unknown> }[];
let answers: Record<string, Answer>;

beforeEach(() => {
  calls = [];
  answers = {};
  for (const fn of Object.values(toasts)) fn.mockClear();
  setInvoke(async (command, args) => {
    calls.push({ command, args });
    const answer = answers[command];
    if (!answer) throw { kind: "internal", message: `unexpected ${command}` };
    return answer(args);
  });
  useTeamStore.setState({ loaded: false, members: [], selectedId: null, detailsId: null, openIds: [], addOpen: true, reviving: [] });
  useTerminalStore.setState({ sessions: [], activeByWorktree: {} });
  useWorkspaceStore.setState({ selectedWorktreePath: "/w" });
  const config = { terminal: { confirmClose: true, closeOnExit: false } } as unknown as AppConfig;
  useConfigStore.setState({ snapshot: { config, defaults: config, issues: [], path: "", fileExists: false, fileBroken: false } });
  useAgentCatalogStore.setState({ presets: [{ id: "claude", label: "Claude Code", command: "claude", harness: "claude" } as never] });
});

const commandsCalled = () => calls.map((c) => c.command);

describe("team store", () => {
  it("keeps the answer of the newest load when answers arrive out of order", async () => {
    const pending: ((value: unknown) => void)[] = [];
    answers.team_snapshot = () => new Promise((resolve) => pending.push(resolve));
    const loads = [useTeamStore.getState().load(), useTeamStore.getState().load(), useTeamStore.getState().load()];
    pending[2](snapshot([member("third")]));
    pending[0](snapshot([member("first")]));
    pending[1](snapshot([member("second")]));
    await Promise.all(loads);
    expect(useTeamStore.getState().members.map((m) => m.id)).toEqual(["third"]);
  });

  it("drops a selection and open cards whose member vanished, and keeps unchanged member objects", async () => {
    answers.team_snapshot = () => snapshot([member("a"), member("b")]);
    await useTeamStore.getState().load();
    const before = useTeamStore.getState().members[0];
    useTeamStore.setState({ selectedId: "b", detailsId: "b", openIds: ["a", "b"] });
    answers.team_snapshot = () => snapshot([member("a")]);
    await useTeamStore.getState().load();
    const state = useTeamStore.getState();
    expect([state.selectedId, state.detailsId, state.openIds]).toEqual([null, null, ["a"]]);
    expect(state.members[0]).toBe(before);
  });

  it("a failed load keeps the old team and says so", async () => {
    answers.team_snapshot = () => snapshot([member("a")]);
    await useTeamStore.getState().load();
    answers.team_snapshot = () => {
      throw { kind: "storage", message: "app database error: locked" };
    };
    await useTeamStore.getState().load();
    expect(useTeamStore.getState().members.map((m) => m.id)).toEqual(["a"]);
    expect(toasts.error).toHaveBeenCalledWith("Could not load the team", { description: "app database error: locked" });
  });

  it("dismisses a new agent again when its terminal cannot start", async () => {
    answers.team_add_member = () => member("new");
    answers.agent_launch_line = () => "claude";
    answers.create_terminal = () => {
      throw { kind: "terminal", message: "no shell" };
    };
    answers.team_dismiss_member = () => null;
    const added = await useTeamStore.getState().addMember({ kind: "agent", role: "Dev", harness: "claude", parentId: null, orchestrator: false });
    expect(added).toBe(false);
    expect(commandsCalled()).toEqual(["team_add_member", "agent_launch_line", "create_terminal", "team_dismiss_member"]);
    expect(calls[0].args.member).toMatchObject({ kind: "agent", role: "Dev", worktree: "/w", dependsOn: [], sessionId: null });
    expect(calls[2].args).toMatchObject({ worktreePath: "/w", command: "claude", memberId: "new" });
    expect(toasts.error).toHaveBeenCalledWith("Could not start the terminal", { description: "no shell" });
  });

  it("starting a closed plain shell again opens a new shell for it in its worktree", async () => {
    const shell = member("shell", { harness: null, sessionId: "gone", worktree: "/w/feature" });
    answers.team_snapshot = () => snapshot([shell]);
    await useTeamStore.getState().load();
    answers.create_terminal = () => ({ id: "fresh", worktreePath: "/w/feature" });
    expect(await useTeamStore.getState().reviveMember("shell")).toBe(true);
    expect(calls.find((c) => c.command === "create_terminal")?.args).toMatchObject({ worktreePath: "/w/feature", command: null, memberId: "shell" });
    // A member that never had a session and has no harness has nothing to start.
    answers.team_snapshot = () => snapshot([member("empty", { harness: null })]);
    await useTeamStore.getState().load();
    expect(await useTeamStore.getState().reviveMember("empty")).toBe(false);
  });

  it("an added agent is selected with its card open and the dialog closed", async () => {
    answers.team_add_member = () => member("new");
    answers.agent_launch_line = () => "claude";
    answers.create_terminal = () => ({ id: "s1", worktreePath: "/w" }) as TerminalInfo;
    answers.team_snapshot = () => snapshot([member("new", { sessionId: "s1" })]);
    expect(await useTeamStore.getState().addMember({ kind: "agent", role: "Dev", harness: "claude", parentId: null, orchestrator: false })).toBe(true);
    const state = useTeamStore.getState();
    expect([state.selectedId, state.openIds, state.addOpen]).toEqual(["new", ["new"], false]);
  });

  it("dismissing an agent whose terminal is listed asks to close the terminal instead", async () => {
    answers.team_snapshot = () => snapshot([member("a", { sessionId: "s1" })]);
    useTerminalStore.setState({ sessions: [{ id: "s1", worktreePath: "/w", running: true, restorable: false } as TerminalInfo] });
    await useTeamStore.getState().load();
    await useTeamStore.getState().dismiss("a");
    expect(commandsCalled()).toEqual(["team_snapshot"]);
    expect(useDialogStore.getState().closeTerminalId).toBe("s1");
  });

  it("a refused change shows the back end's sentence and changes nothing", async () => {
    answers.team_set_parent = () => {
      throw { kind: "teamRefused", message: "only an orchestrator can have members under it" };
    };
    useTeamStore.setState({ extraRows: { a: 2 } });
    await useTeamStore.getState().setParent("a", "b");
    expect(useTeamStore.getState().extraRows).toEqual({ a: 2 });
    expect(toasts.error).toHaveBeenCalledWith("The team could not make that change", {
      description: "only an orchestrator can have members under it",
    });
  });

  it.each([
    { name: "a new note", answer: true, expected: null, outcome: "saved", toast: ["success", "Note Plan created"] },
    { name: "a taken name", answer: false, expected: null, outcome: "conflict", toast: ["warning", "A note with this name already exists."] },
    {
      name: "a changed note",
      answer: false,
      expected: "old",
      outcome: "conflict",
      toast: ["warning", "This note changed while you were editing it. Your text is kept below."],
    },
  ])("saving $name gives $outcome", async ({ answer, expected, outcome, toast }) => {
    answers.team_note_save = () => answer;
    answers.team_snapshot = () => snapshot([]);
    expect(await useTeamStore.getState().saveNote("/w", "Plan", expected, "text", { pinToMap: true })).toBe(outcome);
    expect(toasts[toast[0] as "success" | "warning"]).toHaveBeenCalledWith(toast[1]);
    expect(commandsCalled()).toEqual(["team_note_save", "team_snapshot"]);
  });

  it("a refused note link still reloads the team", async () => {
    answers.team_note_link = () => {
      throw { kind: "teamRefused", message: "no note named Plan in this team" };
    };
    answers.team_snapshot = () => snapshot([]);
    await useTeamStore.getState().linkNote("/w", "Plan", "a");
    expect(commandsCalled()).toEqual(["team_note_link", "team_snapshot"]);
  });

  it("marks teamNodeExpand with the performance probe only when a card opens that was closed", async () => {
    const reports: unknown[] = [];
    let now = 0;
    const env: ProbeEnvironment = {
      now: () => now,
      timeOrigin: 0,
      visible: () => true,
      setTimer: () => null,
      clearTimer: () => {},
      requestFrame: () => null,
      cancelFrame: () => {},
      onVisibilityChange: () => () => {},
      reportDelay: async () => {},
      reportObservations: async (_generation, entries) => void reports.push(...entries),
    };
    setProbeEnvironment(() => env);
    configure({ active: true, generation: 7, hasData: false });
    const open = async (keepCamera = false) => {
      useTeamStore.getState().openTerminal("a", { keepCamera });
      now += 600;
      await flush();
    };
    await open();
    await open(true);
    useTeamStore.getState().closeTerminal("a");
    await open();
    configure({ active: false, generation: 7, hasData: false });
    expect(reports).toEqual([
      { kind: "teamNodeExpand", durationMs: 0, ageMs: 600 },
      { kind: "teamNodeExpand", durationMs: 0, ageMs: 600 },
    ]);
  });

  it("revealing a member expands its collapsed ancestors from the top", async () => {
    answers.team_snapshot = () => snapshot([member("r", { orchestrator: true }), member("a", { parentId: "r", orchestrator: true }), member("b", { parentId: "a" })]);
    await useTeamStore.getState().load();
    answers.team_set_expanded = () => null;
    answers.team_snapshot = () =>
      snapshot([
        member("r", { orchestrator: true, expanded: true }),
        member("a", { parentId: "r", orchestrator: true, expanded: true }),
        member("b", { parentId: "a" }),
      ]);
    expect(await useTeamStore.getState().revealMember("b")).toBe(true);
    expect(calls.filter((c) => c.command === "team_set_expanded").map((c) => c.args.memberId)).toEqual(["r", "a"]);
  });
});
