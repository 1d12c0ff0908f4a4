// The projects panel's own state: the All/Active filter, the search per workspace and the scroll
// position per workspace, all in memory. Also the two panel actions that reach other areas.
import { create } from "zustand";
import { useBrowserStore } from "../browser/browser-store";
import { useEditorStore } from "../editor/editor-store";
import { useNavigationStore } from "../stores/navigation-store";
import { useRightPanelStore } from "../stores/right-panel-store";
import { useWorkspaceStore } from "../stores/workspace-store";
import { workspaceKey } from "./workspace-view";

export type ProjectFilter = "all" | "active";

type PanelState = {
  filter: ProjectFilter;
  /** Search text per workspace key. */
  search: Record<string, string>;
  setFilter(filter: ProjectFilter): void;
  setSearch(workspaceId: string | null, text: string): void;
};

export const usePanelStore = create<PanelState>((set, get) => ({
  filter: "all",
  search: {},
  setFilter: (filter) => set({ filter }),
  setSearch: (workspaceId, text) => set({ search: { ...get().search, [workspaceKey(workspaceId)]: text } }),
}));

/** Scroll offsets of the tree per workspace key. */
export const scrollPositions = new Map<string, number>();

/** Shows a worktree's Team view: closes the browser view, leaves any expanded section and open file, selects it, closes the drawer. */
export function showWorktree(path: string): void {
  useBrowserStore.getState().setOpen(false);
  useRightPanelStore.getState().expandSection(null);
  useEditorStore.getState().showTeam(path);
  useWorkspaceStore.getState().selectWorktree(path);
  useNavigationStore.getState().setDrawerOpen(false);
}

/** Switches the panel to another workspace with an empty search and the filter on All. */
export function showWorkspace(id: string | null): void {
  const workspace = useWorkspaceStore.getState();
  if (workspace.activeWorkspaceId === id) return;
  usePanelStore.getState().setSearch(id, "");
  usePanelStore.getState().setFilter("all");
  const before = workspace.selectedWorktreePath;
  workspace.switchWorkspace(id);
  if (useWorkspaceStore.getState().selectedWorktreePath !== before) {
    useBrowserStore.getState().setOpen(false);
    useRightPanelStore.getState().expandSection(null);
  }
}
