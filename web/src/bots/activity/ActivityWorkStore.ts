// The work of bots in agent teams, per (bot, origin): what the work list and the needs badge show.
// A key is read when first watched and again on every `team-changed` and `agent-status-changed`;
// reads are coalesced 60 ms, one at a time per key. A key and its events go with its last watcher.
import { useEffect } from "react";
import { create } from "zustand";
import { useShallow } from "zustand/react/shallow";
import type { UnlistenFn } from "../../ipc/bridge";
import { appEvents } from "../../ipc/events";
import { needsCount, type WorkKeyState } from "./ActivityRules";
import { botsApi } from "../shared/bots-api";

export const WORK_REFRESH_DELAY_MS = 60;
export const EMPTY_WORK: WorkKeyState = { rows: [], loading: true, unavailable: false };

/** A subscription whose failure (no bridge) leaves nothing to undo. */
export const quietly = (subscription: Promise<UnlistenFn>): Promise<UnlistenFn> => subscription.catch(() => () => {});

/** The key of a bot's own work (origin null) or of the work it started from one origin. */
export const workKey = (bot: string, origin: string | null) => JSON.stringify([bot, origin]);

export const useWorkStore = create<{ keys: Record<string, WorkKeyState> }>(() => ({ keys: {} }));

type Book = { bot: string; origin: string | null; watchers: number; timer: ReturnType<typeof setTimeout> | null; reading: boolean; again: boolean };
const books = new Map<string, Book>();
let events: Promise<UnlistenFn>[] = [];

function put(key: string, state: WorkKeyState) {
  useWorkStore.setState((s) => ({ keys: { ...s.keys, [key]: state } }));
}

async function read(key: string, book: Book) {
  book.reading = true;
  try {
    const rows = await botsApi.work(book.bot, book.origin);
    if (books.get(key) === book) put(key, { rows, loading: false, unavailable: false });
  } catch {
    const known = useWorkStore.getState().keys[key] ?? EMPTY_WORK;
    if (books.get(key) === book) put(key, { ...known, loading: false, unavailable: true });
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
  }, WORK_REFRESH_DELAY_MS);
}

/** Asks for a read of every watched key. */
export function refreshAllWork(): void {
  for (const [key, book] of books) schedule(key, book);
}

/** Keeps the key's work fresh until the returned function is called. */
export function watchWork(bot: string, origin: string | null): () => void {
  const key = workKey(bot, origin);
  let book = books.get(key);
  if (!book) {
    book = { bot, origin, watchers: 0, timer: null, reading: false, again: false };
    books.set(key, book);
    put(key, EMPTY_WORK);
    schedule(key, book);
    if (events.length === 0) events = [appEvents.teamChanged.listen(refreshAllWork), appEvents.agentStatusChanged.listen(refreshAllWork)].map(quietly);
  }
  book.watchers += 1;
  const held = book;
  return () => {
    held.watchers -= 1;
    if (held.watchers > 0 || books.get(key) !== held) return;
    if (held.timer !== null) clearTimeout(held.timer);
    books.delete(key);
    useWorkStore.setState((s) => {
      const { [key]: _dropped, ...rest } = s.keys;
      return { keys: rest };
    });
    if (books.size === 0) {
      for (const unlisten of events) void unlisten.then((stop) => stop());
      events = [];
    }
  };
}

/** The work of a key, watched while the calling view is mounted. */
export function useWork(bot: string, origin: string | null): WorkKeyState {
  useEffect(() => {
    const leave = watchWork(bot, origin);
    return leave;
  }, [bot, origin]);
  return useWorkStore((s) => s.keys[workKey(bot, origin)] ?? EMPTY_WORK);
}

/** The rows needing the person over the given keys, watched while mounted. */
export function useNeedsCount(keys: readonly { bot: string; origin: string | null }[]): number {
  const joined = keys.map((k) => workKey(k.bot, k.origin)).join("\n");
  useEffect(() => {
    const leaves = keys.map((k) => watchWork(k.bot, k.origin));
    return () => leaves.forEach((leave) => leave());
    // The joined keys name what the watch depends on.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [joined]);
  const states = useWorkStore(useShallow((s) => keys.map((k) => s.keys[workKey(k.bot, k.origin)])));
  return needsCount(states);
}
