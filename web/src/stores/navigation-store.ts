import { create } from "zustand";
import { readFlag, writeFlag } from "../lib/storage";

export type NavView = "projects" | "bots" | "remote";
const PANEL_COLLAPSED_KEY = "vesk-ide.panelCollapsed";

type NavigationState = {
  activeView: NavView;
  panelCollapsed: boolean;
  drawerOpen: boolean;
  settingsOpen: boolean;
  settingsSection: string | null;
  selectView(view: NavView, wide: boolean): void;
  showProjects(wide: boolean): void;
  togglePanel(wide: boolean): void;
  setDrawerOpen(open: boolean): void;
  openSettings(section?: string | null): void;
  closeSettings(): void;
};

export const useNavigationStore = create<NavigationState>((set, get) => ({
  activeView: "projects",
  panelCollapsed: readFlag(PANEL_COLLAPSED_KEY),
  drawerOpen: false,
  settingsOpen: false,
  settingsSection: null,
  selectView(view, wide) {
    if (wide) {
      const { activeView, panelCollapsed } = get();
      if (activeView === view && !panelCollapsed) set({ panelCollapsed: true });
      else set({ activeView: view, panelCollapsed: false });
    } else {
      set({ activeView: view, drawerOpen: true });
    }
    writeFlag(PANEL_COLLAPSED_KEY, get().panelCollapsed);
  },
  showProjects(wide) {
    if (wide) {
      set({ activeView: "projects", panelCollapsed: false });
      writeFlag(PANEL_COLLAPSED_KEY, false);
    } else {
      set({ activeView: "projects", drawerOpen: true });
    }
  },
  togglePanel(wide) {
    if (wide) {
      const panelCollapsed = !get().panelCollapsed;
      set({ panelCollapsed });
      writeFlag(PANEL_COLLAPSED_KEY, panelCollapsed);
    } else {
      set({ drawerOpen: !get().drawerOpen });
    }
  },
  setDrawerOpen(open) {
    set({ drawerOpen: open });
  },
  openSettings(section) {
    set({ settingsOpen: true, settingsSection: section ?? null });
  },
  closeSettings() {
    set({ settingsOpen: false, settingsSection: null });
  },
}));
