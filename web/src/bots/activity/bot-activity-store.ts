// The activity runs (tool steps of each reply) of the conversations on screen. Views subscribe
// with the replies they show; reads are coalesced, one at a time per conversation, and ask only
// for what changed since the last revision plus visible replies without a run yet.
import { create } from "zustand";
import { conversationApi } from "../conversation/conversation-api";
import type { ActivityRun, ActivitySnapshot } from "../conversation/conversation-types";

export type ConversationActivity = { byReply: Record<string, ActivityRun>; running: ActivityRun | null; unavailable: boolean };
export const EMPTY_ACTIVITY: ConversationActivity = { byReply: {}, running: null, unavailable: false };

const COALESCE_MS = 60;
const ASK_LIMIT = 100;
const KEEP_LIMIT = 140;

type Subscription = { replies: string[] };
type Reader = { subscribers: Set<Subscription>; revision: number | null; timer: ReturnType<typeof setTimeout> | null; reading: boolean; again: boolean };
const readers = new Map<string, Reader>();

type ActivityState = {
  conversations: Record<string, ConversationActivity>;
  /** Follows the replies a view shows; answers the unsubscribe function. */
  subscribe(key: string, replies: string[]): () => void;
  refresh(key: string): void;
};

/** Whether a fetched run differs from the known one in anything the line shows. */
function changed(known: ActivityRun | undefined, run: ActivityRun): boolean {
  if (!known) return true;
  if (known.id !== run.id || known.finishedAtMs !== run.finishedAtMs || known.state !== run.state || known.omitted !== run.omitted) return true;
  return known.steps.length !== run.steps.length || known.steps.some((step, i) => step.state !== run.steps[i].state);
}

/** Merges a snapshot into what is known, keeping the newest 140 runs with visible replies last. */
export function mergeActivity(old: ConversationActivity, snapshot: ActivitySnapshot, visible: Set<string>): ConversationActivity {
  const byReply = { ...old.byReply };
  for (const reply of snapshot.removedReplies) delete byReply[reply];
  const seen = new Set<string>();
  for (const run of snapshot.runs) {
    if (seen.has(run.replyId)) continue;
    seen.add(run.replyId);
    if (changed(byReply[run.replyId], run)) byReply[run.replyId] = run;
  }
  const ordered = Object.values(byReply)
    .sort((a, b) => Number(visible.has(a.replyId)) - Number(visible.has(b.replyId)) || (a.startedAtMs ?? 0) - (b.startedAtMs ?? 0))
    .slice(-KEEP_LIMIT);
  const running = ordered.filter((run) => run.state === "running").at(-1) ?? null;
  return { byReply: Object.fromEntries(ordered.map((run) => [run.replyId, run])), running, unavailable: false };
}

export const useActivityStore = create<ActivityState>((set, get) => {
  const read = async (key: string, reader: Reader) => {
    reader.reading = true;
    const visible = new Set([...reader.subscribers].flatMap((s) => s.replies));
    const known = get().conversations[key] ?? EMPTY_ACTIVITY;
    const ask = [...visible].filter((reply) => !known.byReply[reply]).slice(-ASK_LIMIT);
    try {
      const snapshot = await conversationApi.activity(key, reader.revision, ask);
      if (readers.get(key) !== reader) return;
      reader.revision = snapshot.revision;
      set((all) => ({ conversations: { ...all.conversations, [key]: mergeActivity(all.conversations[key] ?? EMPTY_ACTIVITY, snapshot, visible) } }));
    } catch {
      if (readers.get(key) === reader)
        set((all) => ({ conversations: { ...all.conversations, [key]: { ...(all.conversations[key] ?? EMPTY_ACTIVITY), unavailable: true } } }));
    } finally {
      reader.reading = false;
      if (reader.again && readers.get(key) === reader) {
        reader.again = false;
        get().refresh(key);
      }
    }
  };

  return {
    conversations: {},
    subscribe(key, replies) {
      let reader = readers.get(key);
      if (!reader) {
        reader = { subscribers: new Set(), revision: null, timer: null, reading: false, again: false };
        readers.set(key, reader);
      }
      const subscription: Subscription = { replies };
      reader.subscribers.add(subscription);
      get().refresh(key);
      const owner = reader;
      return () => {
        owner.subscribers.delete(subscription);
        // Tested in a microtask, so that a re-subscription in the same turn keeps the state.
        queueMicrotask(() => {
          if (owner.subscribers.size > 0 || readers.get(key) !== owner) return;
          if (owner.timer) clearTimeout(owner.timer);
          readers.delete(key);
          set((all) => {
            const conversations = { ...all.conversations };
            delete conversations[key];
            return { conversations };
          });
        });
      };
    },
    refresh(key) {
      const reader = readers.get(key);
      if (!reader) return;
      if (reader.reading) {
        reader.again = true;
        return;
      }
      if (reader.timer) return;
      reader.timer = setTimeout(() => {
        reader.timer = null;
        void read(key, reader);
      }, COALESCE_MS);
    },
  };
});
