// Placeholder of the editor's tab store: the open tabs of each worktree and the active one.
import { create } from "zustand";

export type ChangeSectionId = "conflicts" | "staged" | "changes" | "untracked";
export type TabView = "edit" | "diff";
export type CommitRef = { hash: string; path: string };

export type EditorTab = {
  path: string;
  reviewPath?: string;
  preview: boolean;
  view: TabView;
  originalPath: string | null;
  changeSection: ChangeSectionId | null;
  commit: CommitRef | null;
};

export type OpenOptions = {
  preview?: boolean;
  view?: TabView;
  originalPath?: string | null;
  changeSection?: ChangeSectionId | null;
  commit?: CommitRef | null;
};

type EditorState = {
  files: Record<string, EditorTab[]>;
  /** Worktree path -> active tab path, or null while the worktree shows its team. */
  activeFile: Record<string, string | null>;
  open(worktreePath: string, path: string, options?: OpenOptions): void;
  showTeam(worktreePath: string): void;
};

export const useEditorStore = create<EditorState>((set) => ({
  files: {},
  activeFile: {},
  open(worktreePath, path, options = {}) {
    set((state) => {
      const tabs = (state.files[worktreePath] ?? []).filter((tab) => tab.path !== path && !(options.preview && tab.preview));
      const tab: EditorTab = {
        path,
        preview: options.preview ?? false,
        view: options.commit ? "diff" : (options.view ?? "edit"),
        originalPath: options.originalPath ?? null,
        changeSection: options.changeSection ?? null,
        commit: options.commit ?? null,
      };
      return { files: { ...state.files, [worktreePath]: [...tabs, tab] }, activeFile: { ...state.activeFile, [worktreePath]: path } };
    });
  },
  showTeam: (worktreePath) => set((state) => ({ activeFile: { ...state.activeFile, [worktreePath]: null } })),
}));
