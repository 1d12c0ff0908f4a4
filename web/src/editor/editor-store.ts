// Placeholder until the editor lands: which file is active per worktree (null: the Team view).
import { create } from "zustand";

type EditorState = {
  activeFile: Record<string, string | null>;
  showTeam(worktreePath: string): void;
};

export const useEditorStore = create<EditorState>((set, get) => ({
  activeFile: {},
  showTeam: (worktreePath) => set({ activeFile: { ...get().activeFile, [worktreePath]: null } }),
}));
