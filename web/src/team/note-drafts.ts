// Drafts of team notes, in memory: edits of existing notes (keyed by worktree and name) and the
// new-note draft of each worktree, shared by the notes panel and the map's new-note dialog.
import { create } from "zustand";

export type EditDraft = { base: string; text: string; conflict: boolean; saving: boolean };
export type NewNoteDraft = { open: boolean; name: string; body: string; pinToMap: boolean };

export const EMPTY_NEW_NOTE: NewNoteDraft = { open: false, name: "", body: "", pinToMap: false };

export const draftKey = (worktree: string, name: string) => JSON.stringify([worktree, name]);

export const hasContent = (draft: NewNoteDraft) => draft.name !== "" || draft.body !== "" || draft.pinToMap;

type NoteDraftState = {
  edits: Record<string, EditDraft>;
  newNotes: Record<string, NewNoteDraft>;
  startEdit(worktree: string, name: string, body: string): void;
  updateEdit(worktree: string, name: string, change: Partial<EditDraft>): void;
  endEdit(worktree: string, name: string): void;
  updateNew(worktree: string, change: Partial<NewNoteDraft>): void;
  clearNew(worktree: string): void;
};

export const useNoteDrafts = create<NoteDraftState>((set, get) => ({
  edits: {},
  newNotes: {},
  startEdit(worktree, name, body) {
    const key = draftKey(worktree, name);
    if (get().edits[key]) return;
    set({ edits: { ...get().edits, [key]: { base: body, text: body, conflict: false, saving: false } } });
  },
  updateEdit(worktree, name, change) {
    const key = draftKey(worktree, name);
    const draft = get().edits[key];
    if (draft) set({ edits: { ...get().edits, [key]: { ...draft, ...change } } });
  },
  endEdit(worktree, name) {
    const edits = { ...get().edits };
    delete edits[draftKey(worktree, name)];
    set({ edits });
  },
  updateNew(worktree, change) {
    set({ newNotes: { ...get().newNotes, [worktree]: { ...(get().newNotes[worktree] ?? EMPTY_NEW_NOTE), ...change } } });
  },
  clearNew(worktree) {
    const newNotes = { ...get().newNotes };
    delete newNotes[worktree];
    set({ newNotes });
  },
}));

export function clearNoteDraft(worktree: string, name: string): void {
  useNoteDrafts.getState().endEdit(worktree, name);
}
