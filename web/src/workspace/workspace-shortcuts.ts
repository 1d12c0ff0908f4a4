// The workspace's two shortcuts: New worktree and Toggle files panel.
import { useRightPanelStore } from "../stores/right-panel-store";
import { selectSelectedWorktree, useWorkspaceStore } from "../stores/workspace-store";

/** Opens the new-worktree dialog for the selected worktree's project, else the first project. */
export function openNewWorktreeFromShortcut(): void {
  const state = useWorkspaceStore.getState();
  const repoId = selectSelectedWorktree(state)?.repo.id ?? state.repos[0]?.id;
  if (repoId !== undefined) state.openNewWorktree(repoId);
}

/** Closes the docked context panel when it shows Files, else opens it docked on Files. */
export function toggleFilesPanel(): void {
  const panel = useRightPanelStore.getState();
  if (panel.dockedOpen && panel.workspaceSection === "files") panel.toggle(true);
  else panel.show("files", true);
}
