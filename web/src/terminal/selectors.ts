// Stand-in until the terminal selectors land: no sessions are known, and nothing can be opened or
// typed into.
import type { TerminalInfo } from "../ipc/types";

export type { TerminalInfo };

const NONE: TerminalInfo[] = [];

export const useRunningAgents = (_worktreePath: string): TerminalInfo[] => NONE;

export function openInTerminal(_worktreePath: string, _command: string | null): Promise<boolean> {
  return Promise.resolve(false);
}

export function sendTextToAgent(_sessionId: string, _text: string): Promise<void> {
  return Promise.reject(new Error("terminals are not available"));
}
