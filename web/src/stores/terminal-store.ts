// The front end's list of terminal sessions: every session the back end keeps, the active one of
// each worktree and the flags the views show. It only mirrors command results and terminal events.
import { create } from "zustand";
import { appEvents } from "../ipc/events";
import { commands, unwrapResult } from "../ipc/ipc-result";
import type { AgentStatus, HarnessId, TerminalInfo } from "../ipc/types";

/** A new terminal starts at this size; its view resizes it once shown. */
export const NEW_TERMINAL_COLS = 120;
export const NEW_TERMINAL_ROWS = 32;

/** Worktree paths on an SSH host begin with this. */
export const REMOTE_WORKTREE_PREFIX = "vesk-ssh:";

export const isRemoteWorktree = (path: string) => path.startsWith(REMOTE_WORKTREE_PREFIX);

export type FocusRequest = { id: string; nonce: number };
type RecordedExit = { exitCode: number | null; reconnectable: boolean };

type TerminalState = {
  sessions: TerminalInfo[];
  activeByWorktree: Record<string, string>;
  focusRequest: FocusRequest | null;
  /** The terminal the person moved the keyboard out of: it takes no focus by itself until asked again. */
  leftByKeyboard: string | null;
  leaveByKeyboard(id: string): void;
  load(): Promise<void>;
  create(worktreePath: string, command: string | null, memberId?: string | null): Promise<TerminalInfo>;
  added(session: TerminalInfo): void;
  close(id: string): Promise<void>;
  dropClosed(id: string): void;
  closeAllIn(worktreePath: string): Promise<void>;
  setActive(worktreePath: string, id: string): void;
  requestFocus(id: string): void;
  markExited(id: string, exitCode: number | null, reconnectable?: boolean): void;
  setAgentState(id: string, harness: HarnessId | null, status: AgentStatus | null): void;
  hibernate(id: string): Promise<void>;
  woken(id: string): void;
  markSeen(id: string): void;
  restore(id: string): Promise<void>;
  setTitle(id: string, title: string): void;
};

// Registered once for the page; `load` may run again without subscribing twice.
let titleListenerRegistered = false;
// Session id -> undefined while its restore is in flight, or the exit recorded meanwhile.
const restoresInFlight = new Map<string, RecordedExit | undefined>();

/** Reports a failed remote close; set by the actions module, so the store stays free of views. */
let reportRemoteCloseFailure: (error: unknown) => void = () => {};
export function onRemoteCloseFailure(report: (error: unknown) => void): void {
  reportRemoteCloseFailure = report;
}

type Lists = Pick<TerminalState, "sessions" | "activeByWorktree">;

/**
 * The lists without the session: when it was its worktree's active terminal, the neighbour before
 * it (else after it) becomes active, or the worktree's entry goes when it was the only one.
 */
export function withoutSession(state: Lists, id: string): Lists | null {
  const session = state.sessions.find((s) => s.id === id);
  if (!session) return null;
  const siblings = state.sessions.filter((s) => s.worktreePath === session.worktreePath);
  const at = siblings.findIndex((s) => s.id === id);
  const neighbour = siblings[at - 1] ?? siblings[at + 1] ?? null;
  let activeByWorktree = state.activeByWorktree;
  if (activeByWorktree[session.worktreePath] === id) {
    activeByWorktree = { ...activeByWorktree };
    if (neighbour) activeByWorktree[session.worktreePath] = neighbour.id;
    else delete activeByWorktree[session.worktreePath];
  }
  return { sessions: state.sessions.filter((s) => s.id !== id), activeByWorktree };
}

function replaceSession(sessions: TerminalInfo[], id: string, change: (s: TerminalInfo) => TerminalInfo): TerminalInfo[] {
  return sessions.map((s) => (s.id === id ? change(s) : s));
}

export const useTerminalStore = create<TerminalState>((set, get) => ({
  sessions: [],
  activeByWorktree: {},
  focusRequest: null,
  leftByKeyboard: null,

  leaveByKeyboard(id) {
    set({ leftByKeyboard: id });
  },

  async load() {
    if (!titleListenerRegistered) {
      titleListenerRegistered = true;
      void appEvents.terminalTitleChanged.listen((event) => get().setTitle(event.payload.id, event.payload.title));
    }
    const sessions = await unwrapResult(commands.listTerminals());
    set({ sessions });
  },

  async create(worktreePath, command, memberId = null) {
    const session = await unwrapResult(
      commands.createTerminal(worktreePath, command, NEW_TERMINAL_COLS, NEW_TERMINAL_ROWS, memberId ?? null),
    );
    set((state) => ({
      sessions: state.sessions.some((s) => s.id === session.id) ? state.sessions : [...state.sessions, session],
      activeByWorktree: { ...state.activeByWorktree, [session.worktreePath]: session.id },
    }));
    return session;
  },

  added(session) {
    set((state) => (state.sessions.some((s) => s.id === session.id) ? state : { sessions: [...state.sessions, session] }));
  },

  async close(id) {
    const session = get().sessions.find((s) => s.id === id);
    if (!session) return;
    if (isRemoteWorktree(session.worktreePath)) {
      try {
        await unwrapResult(commands.closeTerminal(id));
      } catch (error) {
        reportRemoteCloseFailure(error);
        return;
      }
      set((state) => withoutSession(state, id) ?? state);
      return;
    }
    set((state) => withoutSession(state, id) ?? state);
    // The tab is already gone; a failure here has nothing left to show.
    await commands.closeTerminal(id).catch(() => {});
  },

  dropClosed(id) {
    set((state) => withoutSession(state, id) ?? state);
  },

  async closeAllIn(worktreePath) {
    const ids = get()
      .sessions.filter((s) => s.worktreePath === worktreePath)
      .map((s) => s.id);
    await Promise.all(ids.map((id) => get().close(id)));
  },

  setActive(worktreePath, id) {
    set((state) => ({ activeByWorktree: { ...state.activeByWorktree, [worktreePath]: id } }));
  },

  requestFocus(id) {
    set((state) => ({ focusRequest: { id, nonce: (state.focusRequest?.nonce ?? 0) + 1 }, leftByKeyboard: null }));
  },

  markExited(id, exitCode, reconnectable = false) {
    if (restoresInFlight.has(id)) restoresInFlight.set(id, { exitCode, reconnectable });
    set((state) => ({
      sessions: replaceSession(state.sessions, id, (s) => ({
        ...s,
        running: false,
        exitCode,
        agentStatus: null,
        restorable: reconnectable,
      })),
    }));
  },

  setAgentState(id, harness, status) {
    set((state) => ({ sessions: replaceSession(state.sessions, id, (s) => ({ ...s, harness, agentStatus: status })) }));
  },

  async hibernate(id) {
    await unwrapResult(commands.hibernateTerminal(id));
    set((state) => ({ sessions: replaceSession(state.sessions, id, (s) => ({ ...s, hibernated: true })) }));
  },

  woken(id) {
    const session = get().sessions.find((s) => s.id === id);
    if (!session?.hibernated) return;
    set((state) => ({ sessions: replaceSession(state.sessions, id, (s) => ({ ...s, hibernated: false })) }));
  },

  markSeen(id) {
    void commands.markAgentSeen(id).catch(() => {});
  },

  async restore(id) {
    if (restoresInFlight.has(id)) return;
    restoresInFlight.set(id, undefined);
    try {
      const restored = await unwrapResult(commands.restoreTerminal(id));
      const exit = restoresInFlight.get(id);
      const record: TerminalInfo = exit
        ? { ...restored, running: false, exitCode: exit.exitCode, agentStatus: null, restorable: exit.reconnectable }
        : restored;
      set((state) => ({ sessions: replaceSession(state.sessions, id, () => record) }));
    } finally {
      restoresInFlight.delete(id);
    }
  },

  setTitle(id, title) {
    const session = get().sessions.find((s) => s.id === id);
    if (!session || session.title === title) return;
    set((state) => ({ sessions: replaceSession(state.sessions, id, (s) => ({ ...s, title })) }));
  },
}));
