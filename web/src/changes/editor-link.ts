// How the changes panel reaches the file tabs: diffs of changed files and files of commits open as
// tabs, and the active tab decides which row is highlighted.
import { useEditorStore, type EditorTab } from "../editor/editor-store";
import type { ChangedFile, CommitFile } from "../ipc/types";
import type { SectionId } from "./change-sections";

/** Opens a changed file's diff, compared as its section says. */
export function openChangeDiff(worktreePath: string, file: ChangedFile, section: SectionId, preview: boolean): void {
  useEditorStore.getState().open(worktreePath, file.path, {
    preview,
    view: "diff",
    originalPath: file.originalPath,
    changeSection: section,
  });
}

/** Opens one file of a commit as a preview tab. */
export function openCommitFile(worktreePath: string, hash: string, file: CommitFile): void {
  useEditorStore.getState().open(worktreePath, `commit:${hash}:${file.path}`, {
    preview: true,
    originalPath: file.originalPath,
    commit: { hash, path: file.path },
  });
}

/** The worktree's active tab, or null while it shows its team. */
export function useActiveTab(worktreePath: string): EditorTab | null {
  return useEditorStore((state) => {
    const active = state.activeFile[worktreePath] ?? null;
    if (active === null) return null;
    return state.files[worktreePath]?.find((tab) => tab.path === active) ?? null;
  });
}
