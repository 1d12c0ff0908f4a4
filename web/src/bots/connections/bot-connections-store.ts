// Each watched bot's connections, kept fresh by one shared poller: every 5 s it reads the bots
// whose read is due, a `bot-connections-changed` event or the window showing again reads within
// 100 ms, and nothing is read while the window is hidden. An action's answer replaces the list at
// once and makes reads that started before it obsolete. A bot's state goes with its last watcher.
import { useEffect } from "react";
import { create } from "zustand";
import type { ConnectionAction, ConnectionUpdate, ConnectionView } from "../../bindings/commands";
import { commands } from "../../ipc/bindings";
import { unwrapResult } from "../../bindings/runtime";
import type { UnlistenFn } from "../../ipc/bridge";
import { appEvents } from "../../ipc/events";
import { quietly } from "../activity/ActivityWorkStore";
import { readDue, sameConnections } from "./connection-rules";

export type BotConnections = { connections: ConnectionView[] | undefined; loading: boolean; unavailable: boolean };
const EMPTY: BotConnections = { connections: undefined, loading: true, unavailable: false };
const TICK_MS = 5_000;
const EVENT_DELAY_MS = 100;

export const useConnectionsStore = create<{ bots: Record<string, BotConnections> }>(() => ({ bots: {} }));

// `lastRead` is when the last read began: the check's own time for a read the poller's check asked
// for, so that the next check, one period later, finds it a full period old.
type Book = { watchers: number; lastRead: number | null; lastFailed: boolean; reading: boolean; again: boolean; timer: ReturnType<typeof setTimeout> | null; generation: number };
const books = new Map<string, Book>();
let poller: { tick: ReturnType<typeof setInterval>; events: Promise<UnlistenFn>; subscribed: boolean; onVisible: () => void } | null = null;

const hidden = () => typeof document !== "undefined" && document.visibilityState === "hidden";
const current = (bot: string) => useConnectionsStore.getState().bots[bot] ?? EMPTY;

function put(bot: string, state: BotConnections) {
  useConnectionsStore.setState((s) => ({ bots: { ...s.bots, [bot]: state } }));
}

async function read(bot: string, book: Book, since = Date.now()) {
  book.reading = true;
  book.lastRead = since;
  const generation = book.generation;
  try {
    const update = await unwrapResult(commands.botsConnections(bot, { action: "list" }));
    if (books.get(bot) !== book || generation !== book.generation) return;
    const known = current(bot);
    if (!sameConnections(known.connections, update.connections) || known.loading || known.unavailable) put(bot, { connections: update.connections, loading: false, unavailable: false });
    book.lastFailed = false;
  } catch {
    if (books.get(bot) !== book || generation !== book.generation) return;
    put(bot, { ...current(bot), loading: false, unavailable: true });
    book.lastFailed = true;
  } finally {
    book.reading = false;
    if (book.again && books.get(bot) === book) {
      book.again = false;
      schedule(bot, book);
    }
  }
}

function schedule(bot: string, book: Book, delay = EVENT_DELAY_MS, since?: number) {
  if (book.reading) {
    book.again = true;
    return;
  }
  if (book.timer !== null) return;
  book.timer = setTimeout(() => {
    book.timer = null;
    if (hidden()) return;
    void read(bot, book, since);
  }, delay);
}

function tick() {
  if (hidden() || poller === null) return;
  const now = Date.now();
  for (const [bot, book] of books) {
    const state = { lastRead: book.lastRead, lastFailed: book.lastFailed, busy: book.reading || book.timer !== null, subscribed: poller.subscribed, connections: current(bot).connections };
    if (readDue(state, now)) schedule(bot, book, 0, now);
  }
}

function startPoller() {
  const onVisible = () => {
    if (hidden()) return;
    for (const [bot, book] of books) schedule(bot, book);
  };
  const events = quietly(
    appEvents.botConnectionsChanged.listen(({ payload }) => {
      const book = books.get(payload.bot);
      if (book) schedule(payload.bot, book);
    }),
  );
  poller = { tick: setInterval(tick, TICK_MS), events, subscribed: false, onVisible };
  const started = poller;
  void events.then(() => {
    started.subscribed = true;
  });
  document.addEventListener("visibilitychange", onVisible);
}

function stopPoller() {
  if (poller === null) return;
  clearInterval(poller.tick);
  document.removeEventListener("visibilitychange", poller.onVisible);
  void poller.events.then((stop) => stop());
  poller = null;
}

/** Keeps the bot's connections fresh until the returned function is called. */
export function watchConnections(bot: string): () => void {
  let book = books.get(bot);
  if (!book) {
    book = { watchers: 0, lastRead: null, lastFailed: false, reading: false, again: false, timer: null, generation: 0 };
    books.set(bot, book);
    put(bot, EMPTY);
    if (poller === null) startPoller();
    schedule(bot, book, 0, Date.now());
  }
  book.watchers += 1;
  const held = book;
  return () => {
    held.watchers -= 1;
    if (held.watchers > 0 || books.get(bot) !== held) return;
    if (held.timer !== null) clearTimeout(held.timer);
    books.delete(bot);
    useConnectionsStore.setState((s) => {
      const { [bot]: _dropped, ...rest } = s.bots;
      return { bots: rest };
    });
    if (books.size === 0) stopPoller();
  };
}

export function useBotConnections(bot: string): BotConnections {
  useEffect(() => {
    const leave = watchConnections(bot);
    return leave;
  }, [bot]);
  return useConnectionsStore((s) => s.bots[bot] ?? EMPTY);
}

/** Runs an action; its answer replaces the list at once and a fresh read follows. */
export async function runConnectionAction(bot: string, action: ConnectionAction): Promise<ConnectionUpdate> {
  const update = await unwrapResult(commands.botsConnections(bot, action));
  const book = books.get(bot);
  if (book) {
    book.generation += 1;
    put(bot, { connections: update.connections, loading: false, unavailable: false });
    book.lastRead = Date.now();
    schedule(bot, book);
  }
  return update;
}
