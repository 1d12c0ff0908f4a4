// What the projects panel reads of the terminals: each session's worktree, whether it runs, its
// agent harness and state. The terminal store feeds it; until it is connected no session is known,
// and the views that need sessions (agent strips, the Active filter) stay hidden.

export type AgentStatus = "working" | "needsYou" | "done" | "idle" | "unknown";

export type SidebarSession = {
  id: string;
  worktreePath: string;
  running: boolean;
  /** The agent harness, or null for a plain shell. */
  harness: string | null;
  agentStatus: AgentStatus;
  exitCode: number | null;
};

const NO_SESSIONS: SidebarSession[] = [];

/** Whether terminal sessions reach the panel. */
export const terminalSessionsAvailable = false;

/** Every terminal session the panel shows. */
export function useTerminalSessions(): SidebarSession[] {
  return NO_SESSIONS;
}
