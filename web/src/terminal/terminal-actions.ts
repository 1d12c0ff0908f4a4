// The terminal lifecycle around the store: open a terminal that runs a command, restore, ask before
// closing, react to an exit, and the desktop notification of an agent's new status.
import { toast } from "sonner";
import { useBrowserStore } from "../browser/browser-store";
import { useEditorStore } from "../editor/editor-store";
import { showSystemNotification } from "../lib/system-notification";
import { errorMessage } from "../ipc/error-message";
import { commands, unwrapResult } from "../ipc/ipc-result";
import type { AgentStatusChanged, TerminalPreset } from "../ipc/types";
import { uiCopy } from "../lib/ui-copy";
import { useConfigStore } from "../stores/config-store";
import { useDialogStore } from "../stores/dialog-store";
import { useNavigationStore } from "../stores/navigation-store";
import { useRightPanelStore } from "../stores/right-panel-store";
import { isRemoteWorktree, onRemoteCloseFailure, useTerminalStore } from "../stores/terminal-store";
import { useWorkspaceStore } from "../stores/workspace-store";
import { presetLabel } from "./presets";
import { terminalCopy } from "./terminal-copy";

/** The settings entry of the background process for terminals. */
const PTY_DAEMON_SETTING = "terminal-pty-daemon";

onRemoteCloseFailure((error) => toast.error(terminalCopy.closeRemoteFailed, { description: errorMessage(error) }));

/** Shows a started terminal's card on the team map without moving its camera; set by the team store. */
let showStartedSession: (id: string) => void = () => {};
export function onSessionStarted(show: (id: string) => void): void {
  showStartedSession = show;
}

/** Starts a terminal running `command` (null: the shell) in the worktree and brings it to the front. */
export async function openTerminalWithCommand(worktreePath: string, command: string | null): Promise<boolean> {
  let id: string;
  try {
    id = (await useTerminalStore.getState().create(worktreePath, command)).id;
  } catch (error) {
    toast.error(terminalCopy.startFailed, { description: errorMessage(error) });
    return false;
  }
  useWorkspaceStore.getState().selectWorktree(worktreePath);
  useEditorStore.getState().showTeam(worktreePath);
  useRightPanelStore.getState().expandSection(null);
  // The new terminal's card is on the team map, which an open page would cover.
  useBrowserStore.getState().setOpen(false);
  showStartedSession(id);
  return true;
}

/** The New terminal shortcut: a shell in the selected worktree. */
export async function openShellTerminal(): Promise<void> {
  const worktreePath = useWorkspaceStore.getState().selectedWorktreePath;
  if (worktreePath !== null) await openTerminalWithCommand(worktreePath, null);
}

export async function restoreTerminalWithNotice(id: string): Promise<void> {
  try {
    await useTerminalStore.getState().restore(id);
  } catch (error) {
    toast.error(terminalCopy.restoreFailed, { description: errorMessage(error) });
  }
}

/** Asks first when something would be stopped and the settings want a confirmation. */
export function requestCloseTerminal(id: string): void {
  const session = useTerminalStore.getState().sessions.find((s) => s.id === id);
  const confirm = useConfigStore.getState().snapshot?.config.terminal.confirmClose ?? false;
  const wouldStop = session !== undefined && (session.running || (session.restorable && isRemoteWorktree(session.worktreePath)));
  if (wouldStop && confirm) {
    useDialogStore.getState().askCloseTerminal(id);
    return;
  }
  void useTerminalStore.getState().close(id);
}

export function handleTerminalExit(id: string, exitCode: number | null, reconnectable = false): void {
  useTerminalStore.getState().markExited(id, exitCode, reconnectable);
  if (!reconnectable && useConfigStore.getState().snapshot?.config.terminal.closeOnExit === true) {
    void useTerminalStore.getState().close(id);
  }
}

/** The line that starts the preset's agent; null for the plain shell. */
export async function presetLaunchLine(preset: TerminalPreset): Promise<string | null> {
  if (preset.harness === null) return null;
  return commands.agentLaunchLine(preset.harness);
}

/** Where a worktree sits, for a notification: "{project} · {branch}", else the path itself. */
export function worktreePlace(worktreePath: string): string {
  const { repos, worktrees } = useWorkspaceStore.getState();
  for (const repo of repos) {
    const worktree = worktrees[repo.id]?.find((w) => w.path === worktreePath);
    if (!worktree) continue;
    const label = worktree.branch ?? worktree.head?.slice(0, 7) ?? worktree.name;
    return `${repo.name} · ${label}`;
  }
  return worktreePath;
}

const windowIsSeen = () => document.hasFocus() && document.visibilityState === "visible";

/** The notification an agent's new status deserves, or null; read before the store takes the status. */
export function agentNotification(event: AgentStatusChanged, seen: boolean): { title: string; body: string } | null {
  const session = useTerminalStore.getState().sessions.find((s) => s.id === event.id);
  const snapshot = useConfigStore.getState().snapshot;
  if (!session || !snapshot || seen || session.agentStatus === event.status) return null;
  const agent = presetLabel(event.harness) ?? terminalCopy.agentFallback;
  const { onDone, onNeedsYou } = snapshot.config.notifications;
  let title: string;
  if (event.status === "done" && onDone) title = uiCopy.notifications.done(agent);
  else if (event.status === "needsYou" && onNeedsYou) title = uiCopy.notifications.needsYou(agent);
  else return null;
  return { title, body: worktreePlace(session.worktreePath) };
}

/** Shows the agent's notification through the desktop's facility. */
export async function notifyAgentStatus(event: AgentStatusChanged): Promise<void> {
  const notification = agentNotification(event, windowIsSeen());
  if (notification) await showSystemNotification(notification);
}

export async function hibernateWithNotice(id: string): Promise<void> {
  try {
    await useTerminalStore.getState().hibernate(id);
  } catch (error) {
    // A terminal that runs inside Vesk cannot sleep: the notice names the setting and opens it.
    if (errorMessage(error) === terminalCopy.hibernateNeedsDaemon) {
      // It stays until dismissed: its button has to be reachable by the keyboard, however slowly.
      toast.error(terminalCopy.hibernateFailed, {
        duration: Infinity,
        closeButton: true,
        description: terminalCopy.hibernateNeedsDaemonHint,
        action: { label: terminalCopy.hibernateOpenSetting, onClick: () => useNavigationStore.getState().openSettings(PTY_DAEMON_SETTING) },
      });
      return;
    }
    toast.error(terminalCopy.hibernateFailed, { description: errorMessage(error) });
  }
}

/** Types text into a session, as the user would, without Enter; failures are thrown to the caller. */
export async function typeIntoTerminal(id: string, text: string): Promise<void> {
  await unwrapResult(commands.writeTerminal(id, text));
}
