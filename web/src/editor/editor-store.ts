// The open file tabs of every worktree, their content and edit state, and the active tab.
import { create } from "zustand";
import { errorMessage } from "../ipc/error-message";
import { commands, IpcRequestError, unwrapResult } from "../ipc/ipc-result";
import type { DiffSource, IpcErrorKind } from "../ipc/types";
import { useTerminalStore } from "../stores/terminal-store";
import { documentId, dropDocument, liveTexts } from "./document-registry";
import { isImagePath } from "./language";

export type ChangeSectionId = "conflicts" | "staged" | "changes" | "untracked";
export type TabView = "edit" | "diff";
export type CommitRef = { hash: string; path: string };
export type TabDiffSource = Exclude<DiffSource, { kind: "commit" }>;
export type TabStatus = "loading" | "ready" | "error";

export type EditorTab = {
  path: string;
  reviewPath?: string;
  preview: boolean;
  view: TabView;
  originalPath: string | null;
  diffSource: TabDiffSource;
  changeSection: ChangeSectionId | null;
  commit: CommitRef | null;
  name: string;
  status: TabStatus;
  imageUrl: string | null;
  text: string;
  hash: string | null;
  dirty: boolean;
  saving: boolean;
  conflict: boolean;
  revision: number;
  error: string | null;
  errorKind: IpcErrorKind | null;
};

export type OpenOptions = {
  preview?: boolean;
  view?: TabView;
  originalPath?: string | null;
  changeSection?: ChangeSectionId | null;
  commit?: CommitRef | null;
  reviewPath?: string;
};

export type SaveOutcome = "saved" | "conflict";

type EditorState = {
  files: Record<string, EditorTab[]>;
  /** Worktree path -> active tab path, or null while the worktree shows its team. */
  activeFile: Record<string, string | null>;
  open(worktree: string, path: string, options?: OpenOptions): void;
  pin(worktree: string, path: string): void;
  setView(worktree: string, path: string, view: TabView): void;
  setDiffSource(worktree: string, path: string, source: TabDiffSource): void;
  show(worktree: string, path: string | null): void;
  showTeam(worktree: string): void;
  markDirty(worktree: string, path: string): void;
  save(worktree: string, path: string, text: string, force?: boolean): Promise<SaveOutcome>;
  reload(worktree: string, path: string): Promise<void>;
  close(worktree: string, path: string): void;
};

const SECTION_SOURCES: Record<ChangeSectionId, TabDiffSource> = {
  conflicts: { kind: "head" },
  staged: { kind: "staged" },
  changes: { kind: "unstaged" },
  untracked: { kind: "unstaged" },
};

export const REVIEW_PREFIX = "review:";
export const COMMIT_PREFIX = "commit:";

export const lastSegment = (path: string) => path.slice(path.lastIndexOf("/") + 1);

/** The path a tab shows and reads: the commit's file, else the reviewed file, else its own path. */
export const displayedPath = (tab: Pick<EditorTab, "commit" | "reviewPath" | "path">) => tab.commit?.path ?? tab.reviewPath ?? tab.path;

function tabName(path: string, options: OpenOptions): string {
  if (options.commit) return `${lastSegment(options.commit.path)} @ ${options.commit.hash.slice(0, 7)}`;
  if (options.reviewPath !== undefined) return `${lastSegment(options.reviewPath)} · Diff`;
  return lastSegment(path);
}

/** A tab that is open with unsaved changes, saving or in conflict: renaming or deleting its file waits. */
export function hasPendingEdits(worktree: string, path: string): boolean {
  const tab = useEditorStore.getState().files[worktree]?.find((t) => t.path === path);
  return tab !== undefined && (tab.dirty || tab.saving || tab.conflict);
}

export function activeTabOf(state: Pick<EditorState, "files" | "activeFile">, worktree: string): EditorTab | null {
  const active = state.activeFile[worktree] ?? null;
  if (active === null) return null;
  return state.files[worktree]?.find((tab) => tab.path === active) ?? null;
}

const errorKindOf = (error: unknown): IpcErrorKind | null => (error instanceof IpcRequestError ? error.kind : null);

export const useEditorStore = create<EditorState>((set, get) => {
  const updateTab = (worktree: string, path: string, change: (tab: EditorTab) => Partial<EditorTab>) =>
    set((state) => {
      const tabs = state.files[worktree];
      if (!tabs?.some((tab) => tab.path === path)) return state;
      return { files: { ...state.files, [worktree]: tabs.map((tab) => (tab.path === path ? { ...tab, ...change(tab) } : tab)) } };
    });

  const findTab = (worktree: string, path: string) => get().files[worktree]?.find((tab) => tab.path === path);

  /** Reads a tab's content; the answer lands only while the tab is still open. */
  const loadContent = async (worktree: string, path: string) => {
    try {
      if (isImagePath(path)) {
        const image = await unwrapResult(commands.readFileImage(worktree, path));
        updateTab(worktree, path, (tab) => ({
          imageUrl: `data:${image.mime};base64,${image.data}`,
          status: "ready",
          error: null,
          errorKind: null,
          revision: tab.revision + 1,
        }));
      } else {
        const file = await unwrapResult(commands.readFile(worktree, path));
        updateTab(worktree, path, (tab) => ({
          text: file.content,
          hash: file.hash,
          dirty: false,
          status: "ready",
          error: null,
          errorKind: null,
          revision: tab.revision + 1,
        }));
      }
    } catch (error) {
      updateTab(worktree, path, () => ({ status: "error", error: errorMessage(error), errorKind: errorKindOf(error) }));
    }
  };

  return {
    files: {},
    activeFile: {},

    open(worktree, path, options = {}) {
      const existing = findTab(worktree, path);
      if (existing) {
        updateTab(worktree, path, () => {
          const change: Partial<EditorTab> = {};
          if (!options.preview) change.preview = false;
          if (options.view && !isImagePath(path)) change.view = options.view;
          if (options.originalPath !== undefined && options.originalPath !== null) change.originalPath = options.originalPath;
          if (options.changeSection) {
            change.changeSection = options.changeSection;
            change.diffSource = SECTION_SOURCES[options.changeSection];
          } else if (options.view) {
            change.changeSection = null;
          }
          return change;
        });
        set((state) => ({ activeFile: { ...state.activeFile, [worktree]: path } }));
        return;
      }
      const commit = options.commit ?? null;
      const reads = commit === null && options.reviewPath === undefined;
      const tab: EditorTab = {
        path,
        ...(options.reviewPath !== undefined ? { reviewPath: options.reviewPath } : {}),
        preview: options.preview ?? false,
        view: commit ? "diff" : isImagePath(path) ? "edit" : (options.view ?? "edit"),
        originalPath: options.originalPath ?? null,
        diffSource: options.changeSection ? SECTION_SOURCES[options.changeSection] : { kind: "head" },
        changeSection: options.changeSection ?? null,
        commit,
        name: tabName(path, options),
        status: reads ? "loading" : "ready",
        imageUrl: null,
        text: "",
        hash: null,
        dirty: false,
        saving: false,
        conflict: false,
        revision: 0,
        error: null,
        errorKind: null,
      };
      set((state) => {
        const tabs = state.files[worktree] ?? [];
        const previewIndex = tab.preview ? tabs.findIndex((t) => t.preview) : -1;
        let next: EditorTab[];
        if (previewIndex >= 0) {
          dropDocument(documentId(worktree, tabs[previewIndex].path));
          next = tabs.map((t, index) => (index === previewIndex ? tab : t));
        } else {
          next = [...tabs, tab];
        }
        return { files: { ...state.files, [worktree]: next }, activeFile: { ...state.activeFile, [worktree]: path } };
      });
      if (reads) void loadContent(worktree, path);
    },

    pin(worktree, path) {
      updateTab(worktree, path, () => ({ preview: false }));
    },

    setView(worktree, path, view) {
      updateTab(worktree, path, () => ({ view }));
    },

    setDiffSource(worktree, path, diffSource) {
      updateTab(worktree, path, () => ({ diffSource }));
    },

    show(worktree, path) {
      set((state) => ({ activeFile: { ...state.activeFile, [worktree]: path } }));
    },

    showTeam(worktree) {
      get().show(worktree, null);
    },

    markDirty(worktree, path) {
      const tab = findTab(worktree, path);
      if (tab && (!tab.dirty || tab.preview)) updateTab(worktree, path, () => ({ dirty: true, preview: false }));
    },

    async save(worktree, path, text, force = false) {
      const tab = findTab(worktree, path);
      if (!tab) return "saved";
      updateTab(worktree, path, () => ({ saving: true }));
      try {
        const written = await unwrapResult(commands.writeFile(worktree, path, text, force ? null : tab.hash));
        // Edits typed while the write ran keep the tab dirty, so that the next autosave writes them.
        const live = liveTexts.get(documentId(worktree, path));
        const dirty = live !== undefined && live() !== text;
        updateTab(worktree, path, () => ({ hash: written.hash, text, dirty, saving: false, conflict: false }));
        return "saved";
      } catch (error) {
        if (errorKindOf(error) === "fileChanged") {
          updateTab(worktree, path, () => ({ saving: false, conflict: true }));
          return "conflict";
        }
        updateTab(worktree, path, () => ({ saving: false }));
        throw error;
      }
    },

    async reload(worktree, path) {
      dropDocument(documentId(worktree, path));
      updateTab(worktree, path, () => ({ conflict: false, dirty: false }));
      await loadContent(worktree, path);
    },

    close(worktree, path) {
      dropDocument(documentId(worktree, path));
      set((state) => {
        const tabs = state.files[worktree] ?? [];
        const index = tabs.findIndex((tab) => tab.path === path);
        if (index < 0) return state;
        const next = tabs.filter((_, i) => i !== index);
        const wasActive = state.activeFile[worktree] === path;
        const active = wasActive ? (next[Math.min(index, next.length - 1)]?.path ?? null) : (state.activeFile[worktree] ?? null);
        return { files: { ...state.files, [worktree]: next }, activeFile: { ...state.activeFile, [worktree]: active } };
      });
    },
  };
});

// A worktree whose active terminal becomes another one shows that terminal: its open file steps back.
useTerminalStore.subscribe((state, previous) => {
  if (state.activeByWorktree === previous.activeByWorktree) return;
  for (const [worktree, id] of Object.entries(state.activeByWorktree)) {
    if (previous.activeByWorktree[worktree] !== id && (useEditorStore.getState().activeFile[worktree] ?? null) !== null)
      useEditorStore.getState().showTeam(worktree);
  }
});

/** Opens a changed file's diff as a review tab. */
export function openReviewDiff(worktree: string, filePath: string, originalPath: string | null): void {
  useEditorStore.getState().open(worktree, `${REVIEW_PREFIX}${filePath}`, { view: "diff", reviewPath: filePath, originalPath });
}
