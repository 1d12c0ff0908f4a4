// Every conversation the bots screens show: the messages read, the turn queue of a bot thread, the
// reply streaming in, a channel's routing status and local echoes of what was just sent. Reads and
// events overlap freely; sequence numbers, never arrival order, decide which result stands.
import { create } from "zustand";
import { activity as probeActivity } from "../../performance/performance-probe";
import { conversationApi } from "./conversation-api";
import { channelOf, parseThreadKey, streamKey } from "./conversation-key";
import type { ChatMessage, ConversationPage, ImageUpload, TurnRecord } from "./conversation-types";
import { releaseConversationStreams, releaseStream } from "./paced-cache";

export type ChannelPhase = { phase: string; author: string | null; waiting: string[] };

export type ConversationState = {
  messages: ChatMessage[] | null;
  turns: TurnRecord[];
  thinking: boolean;
  streaming: string;
  streamingAuthor: string | null;
  streamId: number;
  /** Stored replies still being revealed: message id -> stream number. */
  draining: Record<string, number>;
  ended: boolean;
  status: ChannelPhase | null;
  requests: number;
  deciding: Record<string, true>;
  pendingRequests: ChatMessage[];
  olderCursor: string | null;
};

export const EMPTY_CONVERSATION: ConversationState = {
  messages: null,
  turns: [],
  thinking: false,
  streaming: "",
  streamingAuthor: null,
  streamId: 0,
  draining: {},
  ended: false,
  status: null,
  requests: 0,
  deciding: {},
  pendingRequests: [],
  olderCursor: null,
};

export const runningTurn = (s: ConversationState) => s.turns.find((t) => t.state === "running")?.question.id ?? null;
export const isBusy = (s: ConversationState) => s.thinking || s.requests > 0 || runningTurn(s) !== null;
export const queuedTurns = (s: ConversationState) => s.turns.filter((t) => t.state === "queued");
export const isPendingRequest = (m: ChatMessage) => m.request != null && (m.request.state ?? "pending") === "pending";

/** Every pending access request of a conversation, loaded or not, once each; those that follow a reply still being revealed wait for it. */
export function pendingRequestsOf(s: ConversationState): ChatMessage[] {
  const all = new Map<string, ChatMessage>();
  for (const m of [...(s.messages ?? []), ...s.pendingRequests]) {
    if (isPendingRequest(m) && !all.has(m.id) && !(m.request?.afterReply && m.request.afterReply in s.draining)) all.set(m.id, m);
  }
  return [...all.values()];
}

/** Bookkeeping outside the reactive state, one record per conversation key. */
type Book = {
  next: number;
  history: number;
  turns: number;
  pending: Set<string>;
  paged: boolean;
  pagedReadAt: number;
  /** Clock of message arrival, to tell what came after a read began. */
  clock: number;
  arrived: Map<string, number>;
  opening: Promise<void> | null;
  older: Promise<ChatMessage[]> | null;
};

const books = new Map<string, Book>();
let localCounter = 0;
const RECENT_MS = 60_000;

function bookOf(key: string): Book {
  let book = books.get(key);
  if (!book) {
    book = { next: 0, history: 0, turns: 0, pending: new Set(), paged: false, pagedReadAt: -Infinity, clock: 0, arrived: new Map(), opening: null, older: null };
    books.set(key, book);
  }
  return book;
}

const now = () => Math.floor(Date.now() / 1000);
const newId = () => globalThis.crypto.randomUUID();

/** The message id that a local echo stands for, or null for any other message. */
function echoOf(m: ChatMessage): string | null {
  return m.author === "user" && m.id.startsWith("local-") ? m.id.slice("local-".length) : null;
}

/** Whether `m` is the stored reply of `author` that ends its stream. */
function isReplyOf(key: string, m: ChatMessage, author: string | null): boolean {
  if (m.request != null || (m.image != null && m.text === "")) return false;
  if (parseThreadKey(key)) return m.author === "bot";
  return m.author !== "user" && m.speaker === author;
}

type Operations = {
  threads: Record<string, ConversationState>;
  load(key: string): Promise<boolean>;
  ensureHistory(key: string): Promise<void>;
  loadOlder(key: string): Promise<ChatMessage[]>;
  readAround(key: string, messageId: string): Promise<ConversationPage>;
  send(key: string, text: string, image?: ImageUpload): Promise<boolean>;
  stopAndSend(key: string, text: string): Promise<boolean>;
  stop(key: string): Promise<void>;
  cancelQueued(key: string, turn: string): Promise<void>;
  retry(key: string, turn: string): Promise<void>;
  runQueue(key: string): Promise<void>;
  turnsChanged(key: string): Promise<void>;
  decideAccess(key: string, bot: string, messageId: string, approve: boolean): Promise<void>;
  delta(key: string, author: string, text: string): void;
  status(key: string, status: ChannelPhase): void;
  added(key: string, message: ChatMessage): void;
  settled(key: string, messageId: string): void;
  forget(key: string): void;
  forgetBot(bot: string): void;
};

/** Listeners told when a conversation is forgotten (the view drops its saved scroll place). */
const forgetListeners = new Set<(key: string) => void>();
export function onForget(listener: (key: string) => void): () => void {
  forgetListeners.add(listener);
  return () => forgetListeners.delete(listener);
}

export const useConversationStore = create<Operations>((set, get) => {
  const state = (key: string) => get().threads[key] ?? EMPTY_CONVERSATION;
  const patch = (key: string, change: Partial<ConversationState> | ((s: ConversationState) => Partial<ConversationState>)) =>
    set((all) => {
      const old = all.threads[key] ?? EMPTY_CONVERSATION;
      const next = typeof change === "function" ? change(old) : change;
      return { threads: { ...all.threads, [key]: { ...old, ...next } } };
    });
  const current = (key: string, book: Book) => books.get(key) === book;
  const draining = (s: ConversationState, stream: number) => Object.values(s.draining).includes(stream);
  /** Releases the current stream's reveal unless a stored reply still drains from it. */
  const releaseCurrent = (key: string, s: ConversationState) => {
    if (!draining(s, s.streamId)) releaseStream(streamKey(key, s.streamId));
  };
  const appendMessage = (key: string, message: ChatMessage) => {
    const book = bookOf(key);
    book.arrived.set(message.id, ++book.clock);
    patch(key, (s) => ({ messages: [...(s.messages ?? []), message] }));
  };
  const appendError = (key: string, text: string) =>
    appendMessage(key, { id: `local-${++localCounter}`, author: "error", text, at: now(), speaker: null });

  /** Closes the stream with a stored reply: it drains when it is a bot's finished text. */
  const closeStream = (key: string, reply: ChatMessage) =>
    patch(key, (s) => {
      const stream = s.streaming !== "" ? s.streamId : s.streamId + 1;
      const drains = reply.author === "bot" && !reply.stopped && reply.text !== "";
      if (!drains) releaseStream(streamKey(key, stream));
      return {
        draining: drains ? { ...s.draining, [reply.id]: stream } : s.draining,
        streaming: "",
        streamingAuthor: null,
        ended: true,
        streamId: stream,
      };
    });

  /** After a request or a turn change: once nothing runs, the conversation stops thinking. */
  const settle = (key: string, stream: number) => {
    const s = state(key);
    if (s.requests > 0 || runningTurn(s) !== null) return;
    if (s.streamId !== stream && s.streaming !== "") return;
    releaseCurrent(key, s);
    patch(key, { thinking: false, streaming: "", streamingAuthor: null, status: null });
  };

  const readHistory = async (key: string): Promise<boolean> => {
    const book = bookOf(key);
    const sequence = ++book.next;
    const startedAt = book.clock;
    const hadRead = book.history > 0;
    const thread = parseThreadKey(key);
    const paged = book.paged;
    const [page, turns] = await Promise.all([
      paged
        ? conversationApi.page(key)
        : (thread ? conversationApi.conversation(thread.bot, thread.thread) : conversationApi.channelConversation(channelOf(key))).then(
            (messages): ConversationPage => ({ messages, olderCursor: null, newerCursor: null, pendingRequests: [] }),
          ),
      thread ? conversationApi.turns(thread.bot, thread.thread) : Promise.resolve(null),
    ]);
    if (!current(key, book) || sequence <= book.history) return false;
    book.history = sequence;
    if (paged) book.pagedReadAt = Date.now();
    const applyTurns = turns !== null && sequence > book.turns;
    if (applyTurns) book.turns = sequence;

    const old = state(key);
    const list = old.messages ?? [];
    const fetched = new Set(page.messages.map((m) => m.id));
    const keep = (m: ChatMessage) => {
      if (fetched.has(m.id)) return false;
      const echo = echoOf(m);
      return echo === null || (book.pending.has(echo) && !fetched.has(echo));
    };
    let older: ChatMessage[] = [];
    let tail: ChatMessage[];
    if (paged) {
      const y = list.findIndex((m) => fetched.has(m.id));
      if (y >= 0) {
        const stillPending = new Map(page.pendingRequests.map((m) => [m.id, m]));
        older = list
          .slice(0, y)
          .filter((m) => keep(m) && (!isPendingRequest(m) || stillPending.has(m.id)))
          .map((m) => stillPending.get(m.id) ?? m);
        tail = list.slice(y).filter(keep);
      } else if (hadRead) {
        tail = list.filter((m) => keep(m) && (echoOf(m) !== null || (book.arrived.get(m.id) ?? 0) > startedAt));
      } else {
        tail = list.filter(keep);
      }
    } else {
      tail = list.filter(keep);
    }
    const messages = [...older, ...page.messages, ...tail];
    const present = new Set(messages.map((m) => m.id));

    const next: Partial<ConversationState> = {
      messages,
      draining: Object.fromEntries(Object.entries(old.draining).filter(([id]) => present.has(id))),
    };
    if (paged) {
      next.olderCursor = older.length > 0 ? old.olderCursor : page.olderCursor;
      next.pendingRequests = page.pendingRequests;
    }
    if (applyTurns && turns) {
      const asked = new Set(turns.map((t) => t.question.id));
      const local = old.turns.filter((t) => book.pending.has(t.question.id) && !asked.has(t.question.id) && !present.has(t.question.id));
      next.turns = [...turns, ...local];
    }
    patch(key, next);

    if (applyTurns && old.messages !== null && (isBusy(old) || old.streaming !== "")) {
      const author = old.streamingAuthor ?? old.status?.author ?? null;
      const known = new Set(list.map((m) => m.id));
      const reply = page.messages.filter((m) => !known.has(m.id) && isReplyOf(key, m, author)).at(-1);
      if (reply && !(reply.stopped && runningTurn(state(key)) !== null)) closeStream(key, reply);
    }
    return applyTurns;
  };

  const readTurns = async (key: string) => {
    const thread = parseThreadKey(key);
    if (!thread) return;
    const book = bookOf(key);
    const sequence = ++book.next;
    const turns = await conversationApi.turns(thread.bot, thread.thread);
    if (!current(key, book) || sequence <= book.turns) return;
    book.turns = sequence;
    patch(key, { turns });
  };

  /** Runs a command that produces an answer, with the thinking indicator around it. */
  const withRequest = async <T>(key: string, command: () => Promise<T>): Promise<T> => {
    const book = bookOf(key);
    const before = state(key);
    if (!isBusy(before)) {
      releaseCurrent(key, before);
      patch(key, { streaming: "", streamingAuthor: null, status: null });
    }
    patch(key, (s) => ({ requests: s.requests + 1, thinking: true, ended: false }));
    try {
      return await command();
    } finally {
      if (current(key, book)) {
        patch(key, (s) => ({ requests: s.requests - 1 }));
        const stream = state(key).streamId;
        await readHistory(key).catch(() => false);
        if (current(key, book)) settle(key, stream);
      }
    }
  };

  /** Shows what the person sent at once: a queued turn while busy, else an echo. */
  const echo = (key: string, id: string, text: string) => {
    const book = bookOf(key);
    book.pending.add(id);
    const question: ChatMessage = { id, author: "user", text, at: now(), speaker: null };
    if (isBusy(state(key))) patch(key, (s) => ({ turns: [...s.turns, { question, state: "queued" }] }));
    else appendMessage(key, { ...question, id: `local-${id}` });
  };

  const submit = async (key: string, id: string, command: () => Promise<unknown>): Promise<boolean> => {
    const book = bookOf(key);
    try {
      await withRequest(key, async () => {
        try {
          return await command();
        } finally {
          book.pending.delete(id);
        }
      });
      return true;
    } catch (error) {
      if (!current(key, book)) return true;
      appendError(key, error instanceof Error ? error.message : String(error));
      return false;
    }
  };

  const sendToChannel = async (key: string, text: string): Promise<boolean> => {
    const book = bookOf(key);
    const clear = () => {
      const s = state(key);
      releaseCurrent(key, s);
      patch(key, { thinking: false, streaming: "", streamingAuthor: null, status: null });
    };
    patch(key, { thinking: true, streaming: "", streamingAuthor: null, status: null });
    try {
      await conversationApi.channelChat(channelOf(key), text.trim());
      return true;
    } catch (error) {
      if (current(key, book)) appendError(key, error instanceof Error ? error.message : String(error));
      return false;
    } finally {
      if (current(key, book)) clear();
    }
  };

  return {
    threads: {},

    load: (key) => readHistory(key),

    ensureHistory(key) {
      const book = bookOf(key);
      book.paged = true;
      if (book.opening) return book.opening;
      if (state(key).messages !== null && Date.now() - book.pagedReadAt < RECENT_MS) return Promise.resolve();
      const opening = readHistory(key).then(() => undefined);
      book.opening = opening;
      const clear = () => {
        if (book.opening === opening) book.opening = null;
      };
      opening.then(clear, clear);
      return opening;
    },

    loadOlder(key) {
      const book = bookOf(key);
      if (book.older) return book.older;
      const cursor = state(key).olderCursor;
      if (cursor === null) return Promise.resolve([]);
      const older = conversationApi.page(key, { before: cursor }).then((page) => {
        const s = state(key);
        if (!current(key, book) || s.olderCursor !== cursor) return [];
        const present = new Set((s.messages ?? []).map((m) => m.id));
        const added = page.messages.filter((m) => !present.has(m.id));
        patch(key, { messages: [...added, ...(s.messages ?? [])], olderCursor: page.olderCursor });
        return added;
      });
      book.older = older;
      const clear = () => {
        if (book.older === older) book.older = null;
      };
      older.then(clear, clear);
      return older;
    },

    readAround: (key, messageId) => conversationApi.page(key, { around: messageId }),

    async send(key, text, image) {
      const thread = parseThreadKey(key);
      if (!thread) {
        if (state(key).thinking || image) return false;
        return sendToChannel(key, text);
      }
      if (text.trim() === "" && !image) return false;
      const id = newId();
      echo(key, id, text);
      return submit(key, id, () =>
        image ? conversationApi.sendImage(thread.bot, thread.thread, id, text, image) : conversationApi.queueSend(thread.bot, thread.thread, id, text),
      );
    },

    async stopAndSend(key, text) {
      const thread = parseThreadKey(key);
      if (!thread || text.trim() === "") return false;
      const before = state(key);
      const stopTurn = runningTurn(before);
      releaseCurrent(key, before);
      patch(key, { streaming: "", streamingAuthor: null });
      const id = newId();
      echo(key, id, text);
      return submit(key, id, () => conversationApi.stopAndSend(thread.bot, thread.thread, stopTurn, id, text));
    },

    async stop(key) {
      const thread = parseThreadKey(key);
      if (!thread) {
        await conversationApi.channelStop(channelOf(key));
        return;
      }
      const turn = runningTurn(state(key));
      if (turn !== null) await conversationApi.stopTurn(thread.bot, thread.thread, turn);
      else await conversationApi.stop(thread.bot, thread.thread);
    },

    async cancelQueued(key, turn) {
      const thread = parseThreadKey(key);
      if (!thread) return;
      const book = bookOf(key);
      try {
        await conversationApi.cancelQueued(thread.bot, thread.thread, turn);
        if (current(key, book)) {
          book.pending.delete(turn);
          book.turns = book.next;
          patch(key, (s) => ({ turns: s.turns.filter((t) => t.question.id !== turn) }));
        }
      } finally {
        await readTurns(key).catch(() => {});
      }
    },

    async retry(key, turn) {
      const thread = parseThreadKey(key);
      if (thread) await withRequest(key, () => conversationApi.retry(thread.bot, thread.thread, turn));
    },

    async runQueue(key) {
      const thread = parseThreadKey(key);
      if (thread) await withRequest(key, () => conversationApi.runQueue(thread.bot, thread.thread));
    },

    async turnsChanged(key) {
      if (!parseThreadKey(key)) return;
      const book = bookOf(key);
      const stream = state(key).streamId;
      const applied = await readHistory(key);
      if (applied && current(key, book)) settle(key, stream);
    },

    async decideAccess(key, bot, messageId, approve) {
      const s = state(key);
      const request = (s.messages ?? []).find((m) => m.id === messageId) ?? s.pendingRequests.find((m) => m.id === messageId);
      if (!request || !isPendingRequest(request) || s.deciding[messageId]) return;
      const after = request.request?.afterReply;
      if (after && after in s.draining) return;
      const thread = parseThreadKey(key)?.thread ?? "";
      const book = bookOf(key);
      patch(key, (old) => ({ deciding: { ...old.deciding, [messageId]: true } }));
      const answer = () => (approve ? conversationApi.approveAccess(bot, thread, messageId) : conversationApi.denyAccess(bot, thread, messageId));
      const kind = request.request?.kind ?? "project";
      try {
        if (approve && kind !== "configuration" && kind !== "githubReview" && !isBusy(s)) {
          await withRequest(key, answer);
        } else {
          await answer();
          await readHistory(key);
        }
      } finally {
        if (current(key, book))
          patch(key, (old) => {
            const deciding = { ...old.deciding };
            delete deciding[messageId];
            return { deciding };
          });
      }
    },

    delta(key, author, text) {
      const s = state(key);
      if (!parseThreadKey(key) && !s.thinking) return;
      if (s.ended && s.thinking && runningTurn(s) === null) return;
      bookOf(key);
      if (s.thinking && s.streaming !== "" && s.streamingAuthor === author) patch(key, { streaming: s.streaming + text, thinking: true, ended: false });
      else patch(key, { streaming: text, streamingAuthor: author, streamId: s.streamId + 1, thinking: true, ended: false });
      probeActivity("botStream");
    },

    status(key, status) {
      bookOf(key);
      patch(key, { status: { phase: status.phase, author: status.author, waiting: status.waiting } });
    },

    added(key, message) {
      const s = state(key);
      if ((s.messages ?? []).some((m) => m.id === message.id)) return;
      appendMessage(key, message);
      if (s.streaming !== "" || s.thinking) {
        const author = s.streamingAuthor ?? s.status?.author ?? null;
        if (isReplyOf(key, message, author)) closeStream(key, message);
      }
    },

    settled(key, messageId) {
      const s = get().threads[key];
      if (!s || !(messageId in s.draining)) return;
      releaseStream(streamKey(key, s.draining[messageId]));
      const rest = { ...s.draining };
      delete rest[messageId];
      patch(key, { draining: rest });
    },

    forget(key) {
      books.delete(key);
      releaseConversationStreams(key);
      for (const listener of forgetListeners) listener(key);
      set((all) => {
        if (!(key in all.threads)) return all;
        const threads = { ...all.threads };
        delete threads[key];
        return { threads };
      });
    },

    forgetBot(bot) {
      const prefix = `bot:${bot}:`;
      const keys = new Set([...Object.keys(get().threads), ...books.keys()].filter((key) => key.startsWith(prefix)));
      for (const key of keys) get().forget(key);
    },
  };
});

/** The state of one conversation, with the defaults for a key never seen. */
export function useConversation(key: string): ConversationState {
  return useConversationStore((s) => s.threads[key] ?? EMPTY_CONVERSATION);
}
