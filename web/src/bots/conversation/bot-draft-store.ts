// Unsent drafts, one per conversation, for the whole window: the newest 64 are kept, and together
// at most 256,000 characters unless a single draft is longer.
import { useSyncExternalStore } from "react";

const MAX_DRAFTS = 64;
const MAX_CHARACTERS = 256_000;
const drafts = new Map<string, string>();
const listeners = new Map<string, Set<() => void>>();

const tell = (key: string) => listeners.get(key)?.forEach((listener) => listener());
const total = () => [...drafts.values()].reduce((sum, text) => sum + text.length, 0);

export function readDraft(key: string): string {
  return drafts.get(key) ?? "";
}

export function writeDraft(key: string, text: string): void {
  if (readDraft(key) === text) return;
  drafts.delete(key);
  if (text !== "") drafts.set(key, text);
  const evicted: string[] = [];
  while (drafts.size > MAX_DRAFTS || (drafts.size > 1 && total() > MAX_CHARACTERS)) {
    const oldest = drafts.keys().next().value as string;
    drafts.delete(oldest);
    evicted.push(oldest);
  }
  tell(key);
  for (const other of evicted) tell(other);
}

/** Clears the draft only while it still holds the text that was sent. */
export function clearDraftIfUnchanged(key: string, sent: string): void {
  if (readDraft(key) === sent) writeDraft(key, "");
}

function subscribe(key: string, listener: () => void) {
  let set = listeners.get(key);
  if (!set) listeners.set(key, (set = new Set()));
  set.add(listener);
  return () => {
    set.delete(listener);
    if (set.size === 0) listeners.delete(key);
  };
}

export function useDraft(key: string): string {
  return useSyncExternalStore(
    (listener) => subscribe(key, listener),
    () => readDraft(key),
  );
}
