// Placeholder until the terminal store lands: no terminal runs, so there is no session to show and a
// worktree has none to close.
import type { TerminalInfo } from "../ipc/types";

export type { TerminalInfo };

const NO_SESSIONS: TerminalInfo[] = [];

export const useAllSessions = (): TerminalInfo[] => NO_SESSIONS;

export function closeWorktreeTerminals(_worktreePath: string): Promise<void> {
  return Promise.resolve();
}
