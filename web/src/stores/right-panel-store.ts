import { create } from "zustand";
import { readFlag, writeFlag } from "../lib/storage";

const DOCKED_OPEN_KEY = "vesk-ide.rightPanelOpen";

type RightPanelState = {
  activeTab: string;
  workspaceSection: string | null;
  expandedSection: string | null;
  dockedOpen: boolean;
  drawerOpen: boolean;
  selectTab(tab: string): void;
  selectSection(section: string | null): void;
  expandSection(section: string | null): void;
  setDrawerOpen(open: boolean): void;
  toggle(docked: boolean): void;
  openDocked(): void;
  show(tab: string, docked: boolean): void;
};

export const useRightPanelStore = create<RightPanelState>((set, get) => ({
  activeTab: "files",
  workspaceSection: null,
  expandedSection: null,
  dockedOpen: readFlag(DOCKED_OPEN_KEY),
  drawerOpen: false,
  selectTab: (tab) => set({ activeTab: tab }),
  selectSection: (section) => set({ workspaceSection: section }),
  expandSection: (section) => set({ expandedSection: section }),
  setDrawerOpen: (open) => set({ drawerOpen: open }),
  toggle(docked) {
    if (docked) {
      const dockedOpen = !get().dockedOpen;
      set({ dockedOpen });
      writeFlag(DOCKED_OPEN_KEY, dockedOpen);
    } else {
      set({ drawerOpen: !get().drawerOpen });
    }
  },
  openDocked() {
    set({ dockedOpen: true });
    writeFlag(DOCKED_OPEN_KEY, true);
  },
  show(tab, docked) {
    if (docked) {
      set({ activeTab: tab, workspaceSection: tab, dockedOpen: true });
      writeFlag(DOCKED_OPEN_KEY, true);
    } else {
      set({ activeTab: tab, drawerOpen: true });
    }
  },
}));
