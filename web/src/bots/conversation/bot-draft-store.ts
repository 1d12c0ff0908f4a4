// Unsent drafts, one per conversation, for the whole window: the newest 64 are kept, and together
// at most 256,000 characters unless a single draft is longer.
import { useSyncExternalStore } from "react";
import { charCount } from "../../lib/characters";

const MAX_DRAFTS = 64;
const MAX_CHARACTERS = 256_000;
// Each draft with its length in characters, counted once when it is written.
const drafts = new Map<string, { text: string; chars: number }>();
let totalChars = 0;
const listeners = new Map<string, Set<() => void>>();

const tell = (key: string) => listeners.get(key)?.forEach((listener) => listener());

function drop(key: string): void {
  totalChars -= drafts.get(key)?.chars ?? 0;
  drafts.delete(key);
}

export function readDraft(key: string): string {
  return drafts.get(key)?.text ?? "";
}

export function writeDraft(key: string, text: string): void {
  if (readDraft(key) === text) return;
  drop(key);
  if (text !== "") {
    const chars = charCount(text);
    drafts.set(key, { text, chars });
    totalChars += chars;
  }
  const evicted: string[] = [];
  while (drafts.size > MAX_DRAFTS || (drafts.size > 1 && totalChars > MAX_CHARACTERS)) {
    const oldest = drafts.keys().next().value as string;
    drop(oldest);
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
