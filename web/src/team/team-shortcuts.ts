// The team's two frame shortcuts: close the selected member's terminal, and move between its
// terminal and the map (focus mode). Each answers whether it acted, so a key that does not apply
// reaches the page unhandled.
import { useTerminalStore } from "../stores/terminal-store";
import { useWorkspaceStore } from "../stores/workspace-store";
import { requestCloseTerminal } from "../terminal/terminal-actions";
import { useTeamStore } from "./team-store";

/** Asks to close the selected member's agent terminal when it is open in the selected worktree. */
export function closeSelectedMemberTerminal(): boolean {
  const team = useTeamStore.getState();
  const member = team.members.find((m) => m.id === team.selectedId);
  const worktree = useWorkspaceStore.getState().selectedWorktreePath;
  if (!member || member.kind !== "agent" || member.worktree !== worktree || !team.openIds.includes(member.id)) return false;
  const sessionId = member.sessionId;
  if (sessionId === null || !useTerminalStore.getState().sessions.some((s) => s.id === sessionId)) return false;
  requestCloseTerminal(sessionId);
  return true;
}

/** Whether the key press happens where the focus shortcut must leave it alone. */
export function focusShortcutBlocked(event: KeyboardEvent): boolean {
  if (event.isComposing || event.repeat || event.defaultPrevented) return true;
  const target = event.target instanceof Element ? event.target : null;
  if (!target) return false;
  if (target.closest("[role=dialog], [role=alertdialog], [role=menu]")) return true;
  if (target.closest(".terminal-view")) return false;
  return (target instanceof HTMLElement && target.isContentEditable) || target.closest("input, textarea, select, [contenteditable='true']") !== null;
}

export function toggleTeamTerminalFocus(event: KeyboardEvent): boolean {
  if (focusShortcutBlocked(event)) return false;
  return useTeamStore.getState().toggleTerminalFocus?.() ?? false;
}
