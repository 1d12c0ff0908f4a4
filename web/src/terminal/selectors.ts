// Stand-in until the terminal store lands: no terminal runs, so there is no session to show, none to
// close, and nothing can be opened or typed into.
import type { TerminalInfo } from "../ipc/types";

export type { TerminalInfo };

const NO_SESSIONS: TerminalInfo[] = [];

export const useAllSessions = (): TerminalInfo[] => NO_SESSIONS;

export const useRunningAgents = (_worktreePath: string): TerminalInfo[] => NO_SESSIONS;

export function closeWorktreeTerminals(_worktreePath: string): Promise<void> {
  return Promise.resolve();
}

export function openInTerminal(_worktreePath: string, _command: string | null): Promise<boolean> {
  return Promise.resolve(false);
}

export function sendTextToAgent(_sessionId: string, _text: string): Promise<void> {
  return Promise.reject(new Error("terminals are not available"));
}
