// The activity runs of the conversations on screen, per conversation key: the run of each shown
// reply and the run still going. Views subscribe with the replies they show; a subscription, and a
// `bot-activity-changed` of that conversation, asks for a read. Reads are coalesced 60 ms, one at a
// time, each passing the revision of the last answer so only changes come back.
import { create } from "zustand";
import type { ActivityRun } from "../bindings/commands";
import { appEvents } from "../ipc/events";
import { mergeActivity, repliesToList } from "./ActivityRules";
import { conversationApi } from "./conversation-api";

export type ActivityState = { byReply: Record<string, ActivityRun>; running: ActivityRun | null; unavailable: boolean };
export const EMPTY_ACTIVITY: ActivityState = { byReply: {}, running: null, unavailable: false };

export const useActivityStore = create<{ conversations: Record<string, ActivityState> }>(() => ({ conversations: {} }));

/** Delay between the first request of a refresh and its read. */
export const REFRESH_DELAY_MS = 60;

type Book = {
  subscribers: Map<number, readonly string[]>;
  revision: number | null;
  timer: ReturnType<typeof setTimeout> | null;
  reading: boolean;
  again: boolean;
};

const books = new Map<string, Book>();
let nextSubscriber = 0;

const stateOf = (key: string) => useActivityStore.getState().conversations[key] ?? EMPTY_ACTIVITY;

function setState(key: string, state: ActivityState) {
  useActivityStore.setState((s) => ({ conversations: { ...s.conversations, [key]: state } }));
}

/** Every reply the subscribers of a conversation show, in their order, each once. */
function visibleOf(book: Book): string[] {
  return [...new Set([...book.subscribers.values()].flat())];
}

async function read(key: string, book: Book) {
  book.reading = true;
  const visible = visibleOf(book);
  try {
    const snapshot = await conversationApi.activity(key, book.revision, repliesToList(visible, stateOf(key).byReply));
    if (books.get(key) !== book) return;
    const merged = mergeActivity(stateOf(key).byReply, snapshot, new Set(visibleOf(book)));
    book.revision = snapshot.revision;
    setState(key, { ...merged, unavailable: false });
  } catch {
    if (books.get(key) === book) setState(key, { ...stateOf(key), unavailable: true });
  } finally {
    book.reading = false;
    if (book.again && books.get(key) === book) {
      book.again = false;
      schedule(key, book);
    }
  }
}

function schedule(key: string, book: Book) {
  if (book.reading) {
    book.again = true;
    return;
  }
  if (book.timer !== null) return;
  book.timer = setTimeout(() => {
    book.timer = null;
    void read(key, book);
  }, REFRESH_DELAY_MS);
}

/** Asks for a read of a subscribed conversation; others are not on screen and are skipped. */
export function refreshActivity(key: string): void {
  const book = books.get(key);
  if (book) schedule(key, book);
}

/**
 * Shows the activity of `replyIds` in the conversation until the returned function is called. The
 * conversation's state is dropped when its last subscriber leaves, unless another subscribes within
 * the same task (a view re-subscribing with new replies keeps it).
 */
export function subscribeActivity(key: string, replyIds: readonly string[]): () => void {
  let book = books.get(key);
  if (!book) {
    book = { subscribers: new Map(), revision: null, timer: null, reading: false, again: false };
    books.set(key, book);
  }
  const id = nextSubscriber++;
  book.subscribers.set(id, replyIds);
  if (book.revision === null || repliesToList(replyIds, stateOf(key).byReply).length > 0) schedule(key, book);
  const held = book;
  return () => {
    held.subscribers.delete(id);
    queueMicrotask(() => {
      if (held.subscribers.size > 0 || books.get(key) !== held) return;
      if (held.timer !== null) clearTimeout(held.timer);
      books.delete(key);
      useActivityStore.setState((s) => {
        const { [key]: _dropped, ...rest } = s.conversations;
        return { conversations: rest };
      });
    });
  };
}

let listening = false;

/** Refreshes the conversations on screen on each `bot-activity-changed`; listens once per window. */
export function startActivityEvents(): void {
  if (listening) return;
  listening = true;
  void appEvents.botActivityChanged.listen(({ payload }) => refreshActivity(payload.thread));
}

/** The run of one reply of a conversation, or null. */
export function useReplyRun(key: string, replyId: string): ActivityRun | null {
  return useActivityStore((s) => s.conversations[key]?.byReply[replyId] ?? null);
}

/** The conversation's run still going, or null. */
export function useRunningRun(key: string): ActivityRun | null {
  return useActivityStore((s) => s.conversations[key]?.running ?? null);
}
