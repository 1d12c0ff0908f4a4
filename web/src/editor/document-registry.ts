// Per-document state kept beside the editor store, keyed by worktree path, NUL, tab path: the
// saved editor state (undo history, selection, scroll) of an unmounted editor, the pending
// autosave, and the live text of a mounted editor.
import type { EditorState } from "@codemirror/state";

export type SavedEditorState = { state: EditorState; scrollTop: number; scrollLeft: number; revision: number };
export type AutosaveRecord = { timer: ReturnType<typeof setTimeout> | null; run: () => void };

export const documentId = (worktree: string, path: string) => `${worktree}\0${path}`;

export const savedStates = new Map<string, SavedEditorState>();
export const autosaves = new Map<string, AutosaveRecord>();
export const liveTexts = new Map<string, () => string>();

/** Forgets a document's saved editor state and pending autosave. */
export function dropDocument(id: string): void {
  savedStates.delete(id);
  const autosave = autosaves.get(id);
  if (autosave?.timer) clearTimeout(autosave.timer);
  autosaves.delete(id);
}
