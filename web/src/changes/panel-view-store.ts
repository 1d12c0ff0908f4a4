// What every changes panel shows (the change list or the commits) and which sections are folded;
// shared by all panels and kept in memory only.
import { create } from "zustand";

export type PanelView = "changes" | "commits";

type PanelViewState = {
  view: PanelView;
  collapsed: Record<string, boolean>;
  setView(view: PanelView): void;
  toggleSection(id: string): void;
};

export const usePanelViewStore = create<PanelViewState>((set) => ({
  view: "changes",
  collapsed: {},
  setView: (view) => set({ view }),
  toggleSection: (id) =>
    set((state) => {
      const collapsed = { ...state.collapsed };
      if (collapsed[id]) delete collapsed[id];
      else collapsed[id] = true;
      return { collapsed };
    }),
}));
