// What the projects panel reads of the terminals, through the terminal selectors: each session's
// worktree, whether it runs, its agent harness and state, and how it ended.
import type { AgentStatus, TerminalInfo } from "../ipc/types";
import { useAllSessions } from "../terminal/selectors";

export type { AgentStatus };

export type SidebarSession = Pick<TerminalInfo, "id" | "worktreePath" | "running" | "exitCode"> & {
  /** The agent harness, or null for a plain shell. */
  harness: string | null;
  agentStatus: AgentStatus | null;
};

/** Every terminal session the panel shows. */
export function useTerminalSessions(): SidebarSession[] {
  return useAllSessions();
}
