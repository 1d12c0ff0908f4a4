// Autosave: one second after the last edit, or when the editor loses focus with an edit pending.
import { toast } from "sonner";
import { useChangesStore } from "../changes/changes-store";
import { errorMessage } from "../ipc/error-message";
import { editorCopy } from "./editor-copy";
import { autosaves, documentId, liveTexts } from "./document-registry";
import { useEditorStore } from "./editor-store";

export const AUTOSAVE_DELAY_MS = 1000;
export const SAVE_RETRY_MS = 300;

/** Saves the given text when the tab has unsaved changes and no conflict; waits for a running save. */
export async function autosave(worktree: string, path: string, text: string): Promise<void> {
  const store = useEditorStore.getState();
  const tab = store.files[worktree]?.find((t) => t.path === path);
  if (!tab || !tab.dirty || tab.conflict) return;
  if (tab.saving) {
    setTimeout(() => void autosave(worktree, path, liveTexts.get(documentId(worktree, path))?.() ?? text), SAVE_RETRY_MS);
    return;
  }
  await saveAndReport(worktree, path, text, false);
}

/** Saves, refreshes the change list after a save, and shows a failure as a toast. */
export async function saveAndReport(worktree: string, path: string, text: string, force: boolean): Promise<void> {
  try {
    const outcome = await useEditorStore.getState().save(worktree, path, text, force);
    if (outcome === "saved") void useChangesStore.getState().refresh(worktree);
  } catch (error) {
    toast.error(editorCopy.saveFailed, { description: errorMessage(error) });
  }
}

/** (Re)starts the document's autosave timer; when it fires, the editor's current text is saved. */
export function scheduleAutosave(worktree: string, path: string, currentText: () => string): void {
  const id = documentId(worktree, path);
  const pending = autosaves.get(id);
  if (pending?.timer) clearTimeout(pending.timer);
  const run = () => {
    autosaves.delete(id);
    void autosave(worktree, path, currentText());
  };
  autosaves.set(id, { timer: setTimeout(run, AUTOSAVE_DELAY_MS), run });
}

/** Runs a pending autosave at once (focus lost, editor closing); answers whether one was pending. */
export function flushAutosave(worktree: string, path: string): boolean {
  const pending = autosaves.get(documentId(worktree, path));
  if (!pending) return false;
  if (pending.timer) clearTimeout(pending.timer);
  pending.run();
  return true;
}

/** Drops a pending autosave without running it (an explicit save replaces it). */
export function cancelAutosave(worktree: string, path: string): void {
  const id = documentId(worktree, path);
  const pending = autosaves.get(id);
  if (pending?.timer) clearTimeout(pending.timer);
  autosaves.delete(id);
}
