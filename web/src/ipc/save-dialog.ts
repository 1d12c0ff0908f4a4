// The save dialog where the program has no window: a back-end command that waits for it puts it
// to the pages as an event, one page draws it and answers with the chosen path, or with none when
// the user cancelled; every page hears when it has closed.
import { invoke, listen } from "./bridge";

export type SaveRequest = { id: number; defaultName: string };
/** `exists`: a file is there and was not to be replaced; the dialog stays open. */
export type SaveOutcome = "chosen" | "exists" | "cancelled";

const REQUESTED = "dialog-save-requested";
const CLOSED = "dialog-save-closed";
const OUTCOMES: readonly unknown[] = ["chosen", "exists", "cancelled"];

function idOf(payload: unknown): number | null {
  const id = (payload as { id?: unknown } | null)?.id;
  return typeof id === "number" ? id : null;
}

/** The request an event carries: its id and the suggested file name; null for anything else. */
export function saveRequestOf(payload: unknown): SaveRequest | null {
  const id = idOf(payload);
  if (id === null) return null;
  const suggested = (payload as { options?: { defaultPath?: unknown } }).options?.defaultPath;
  const name = typeof suggested === "string" ? suggested.slice(suggested.lastIndexOf("/") + 1) : "";
  return { id, defaultName: name };
}

/** Answers save dialog `id` with a path, or null to cancel it. */
export async function answerSave(id: number, path: string | null, replace = false): Promise<SaveOutcome> {
  const outcome = await invoke<unknown>("plugin:dialog|save_answer", { id, path, replace });
  if (OUTCOMES.includes(outcome)) return outcome as SaveOutcome;
  throw new Error(`The save dialog answered ${JSON.stringify(outcome)}.`);
}

/** Calls `opened` for each save dialog the program asks for, `closed` with the id of each that closed. */
export function onSaveDialogs(opened: (request: SaveRequest) => void, closed: (id: number) => void): () => void {
  const subscriptions = [
    listen(REQUESTED, (event) => {
      const request = saveRequestOf(event.payload);
      if (request) opened(request);
    }),
    listen(CLOSED, (event) => {
      const id = idOf(event.payload);
      if (id !== null) closed(id);
    }),
  ];
  return () => {
    for (const subscription of subscriptions) subscription.then((unlisten) => unlisten()).catch(() => {});
  };
}
