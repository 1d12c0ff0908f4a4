// What the rest of the front end reads and asks of terminals: a worktree's sessions and agent
// marks, the agent presets and their launch lines, opening a terminal that runs a command, typing
// text into an agent, closing a worktree's terminals. Other areas go through this module only.
import { useShallow } from "zustand/react/shallow";
import type { AgentStatus, HarnessId, TerminalInfo, TerminalPreset } from "../ipc/types";
import { useTerminalStore } from "../stores/terminal-store";
import { loadPresets } from "./presets";
import { openTerminalWithCommand, presetLaunchLine, typeIntoTerminal } from "./terminal-actions";

export type { TerminalInfo };
export { usePresets as useAgentPresets } from "./presets";

/** What an agent mark shows of a session. */
export type AgentMark = {
  id: string;
  harness: HarnessId;
  agentStatus: AgentStatus | null;
  running: boolean;
  exitCode: number | null;
};

export type AgentCounts = { running: number; needingYou: number };

export function sessionsOf(sessions: TerminalInfo[], worktreePath: string): TerminalInfo[] {
  return sessions.filter((s) => s.worktreePath === worktreePath);
}

/** The agent sessions of a worktree, running or ended, in list order. */
export function agentMarksOf(sessions: TerminalInfo[], worktreePath: string): AgentMark[] {
  return sessionsOf(sessions, worktreePath).flatMap((s) =>
    s.harness === null ? [] : [{ id: s.id, harness: s.harness, agentStatus: s.agentStatus, running: s.running, exitCode: s.exitCode }],
  );
}

/** Per worktree path: running agent sessions, and those of them that need the user. */
export function agentCountsByWorktree(sessions: TerminalInfo[]): Record<string, AgentCounts> {
  const counts: Record<string, AgentCounts> = {};
  for (const s of sessions) {
    if (!s.running || s.harness === null) continue;
    const entry = (counts[s.worktreePath] ??= { running: 0, needingYou: 0 });
    entry.running += 1;
    if (s.agentStatus === "needsYou") entry.needingYou += 1;
  }
  return counts;
}

/** Worktree paths with at least one running session of any kind. */
export function worktreesWithRunningTerminals(sessions: TerminalInfo[]): Set<string> {
  return new Set(sessions.filter((s) => s.running).map((s) => s.worktreePath));
}

/** The running agent sessions of a worktree: where text can be sent. */
export function runningAgentsOf(sessions: TerminalInfo[], worktreePath: string): TerminalInfo[] {
  return sessionsOf(sessions, worktreePath).filter((s) => s.running && s.harness !== null);
}

// Hooks for views; each re-renders only when its answer changes.
export const useAllSessions = () => useTerminalStore((s) => s.sessions);
export const useWorktreeSessions = (worktreePath: string) =>
  useTerminalStore(useShallow((s) => sessionsOf(s.sessions, worktreePath)));
export const useAgentMarks = (worktreePath: string) =>
  useTerminalStore(useShallow((s) => agentMarksOf(s.sessions, worktreePath)));
export const useRunningAgents = (worktreePath: string) =>
  useTerminalStore(useShallow((s) => runningAgentsOf(s.sessions, worktreePath)));

/** Opens a terminal in the worktree running `command` (null: the shell); false when it failed (a toast told why). */
export function openInTerminal(worktreePath: string, command: string | null): Promise<boolean> {
  return openTerminalWithCommand(worktreePath, command);
}

/** Types text into an agent's terminal without Enter; a failure is thrown. */
export function sendTextToAgent(sessionId: string, text: string): Promise<void> {
  return typeIntoTerminal(sessionId, text);
}

/** Closes every terminal of the worktree (after it was removed or cleaned up). */
export function closeWorktreeTerminals(worktreePath: string): Promise<void> {
  return useTerminalStore.getState().closeAllIn(worktreePath);
}

/** The entries of the New terminal menu (read once per page). */
export function agentPresets(): Promise<TerminalPreset[]> {
  return loadPresets();
}

/** The line that starts a preset's agent with the settings' launch mode; null for the shell. */
export function launchLineOf(preset: TerminalPreset): Promise<string | null> {
  return presetLaunchLine(preset);
}
