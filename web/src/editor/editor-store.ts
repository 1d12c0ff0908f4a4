// Stand-in until the editor store lands: the active file of each worktree (null: the team view).
import { create } from "zustand";

type EditorState = {
  activeFile: Record<string, string | null>;
  showTeam(worktreePath: string): void;
};

export const useEditorStore = create<EditorState>((set) => ({
  activeFile: {},
  showTeam: (worktreePath) => set((state) => ({ activeFile: { ...state.activeFile, [worktreePath]: null } })),
}));
