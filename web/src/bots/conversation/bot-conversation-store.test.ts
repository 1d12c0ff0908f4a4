// The conversation store over a scripted command transport: echoes and queued turns, the merge of
// overlapping reads, the end of a stream by its stored reply, and forgetting.
import { beforeEach, describe, expect, it } from "vitest";
import { setInvoke } from "../../bindings/runtime";
import { useConversationStore as store } from "./bot-conversation-store";
import type { ChatMessage, ConversationPage, TurnRecord } from "./conversation-types";

const KEY = "bot:b1:t1";
const CHANNEL = "channel:c1";
const msg = (id: string, author: ChatMessage["author"] = "bot", extra: Partial<ChatMessage> = {}): ChatMessage => ({ id, author, text: id, at: 1, speaker: null, ...extra });
const page = (messages: ChatMessage[], extra: Partial<ConversationPage> = {}): ConversationPage => ({ messages, olderCursor: null, newerCursor: null, pendingRequests: [], ...extra });

type Handler = (args: Record<string, unknown>) => unknown;
let handlers: Record<string, Handler>;
let calls: [string, Record<string, unknown>][];

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

beforeEach(() => {
  for (const key of Object.keys(store.getState().threads)) store.getState().forget(key);
  calls = [];
  handlers = { bots_conversation: () => [], bots_turns: () => [], bots_conversation_page: () => page([]), channels_conversation: () => [] };
  setInvoke(async (command, args) => {
    calls.push([command, args]);
    const handler = handlers[command];
    if (!handler) throw { kind: "internal", message: `no ${command}` };
    return handler(args);
  });
});

const conv = (key = KEY) => store.getState().threads[key];
const ids = (key = KEY) => conv(key).messages?.map((m) => m.id);

describe("sending", () => {
  it("shows a queued turn at once while busy, and once only when the back end lists it", async () => {
    let turns: TurnRecord[] = [{ question: msg("q0", "user"), state: "running" }];
    handlers.bots_turns = () => turns;
    handlers.bots_conversation = () => [msg("q0", "user")];
    await store.getState().load(KEY);
    const answered = deferred<unknown>();
    handlers.bots_queue_send = (args) => {
      turns = [...turns, { question: msg(args.turn as string, "user"), state: "queued" }];
      return answered.promise;
    };
    const sent = store.getState().send(KEY, "next");
    const queued = conv().turns.filter((t) => t.state === "queued");
    expect(queued).toHaveLength(1);
    expect(ids()).toEqual(["q0"]);
    await store.getState().turnsChanged(KEY);
    expect(conv().turns.map((t) => t.state)).toEqual(["running", "queued"]);
    answered.resolve({ status: "queued" });
    await sent;
    expect(conv().turns.filter((t) => t.question.id === queued[0].question.id)).toHaveLength(1);
  });

  it("replaces the echo by the stored message of the same read, and thinks until then", async () => {
    const answer = deferred<unknown>();
    let stored: ChatMessage[] = [];
    handlers.bots_queue_send = (args) => {
      stored = [msg(args.turn as string, "user"), msg("r1")];
      return answer.promise;
    };
    handlers.bots_conversation = () => stored;
    await store.getState().load(KEY);
    const sent = store.getState().send(KEY, "hello");
    const turn = calls.find(([c]) => c === "bots_queue_send")![1].turn as string;
    expect(ids()).toEqual([`local-${turn}`]);
    expect(conv().thinking).toBe(true);
    answer.resolve({ status: "answered", reply: { ok: true, text: "r1" } });
    expect(await sent).toBe(true);
    expect(ids()).toEqual([turn, "r1"]);
    expect(conv()).toMatchObject({ thinking: false, requests: 0 });
  });

  it("shows a refused send as an error line; the echo goes with the next read", async () => {
    handlers.bots_queue_send = () => Promise.reject({ kind: "invalidBot", message: "there is no thread with that id" });
    expect(await store.getState().send(KEY, "hi")).toBe(false);
    expect(conv().messages?.at(-1)).toMatchObject({ author: "error", text: "there is no thread with that id" });
    await store.getState().load(KEY);
    expect(conv().messages?.map((m) => m.author)).toEqual(["error"]);
  });

  it("refuses an empty message, and a channel message while the channel answers", async () => {
    expect(await store.getState().send(KEY, "   ")).toBe(false);
    const chat = deferred<unknown>();
    handlers.channels_chat = () => chat.promise;
    const first = store.getState().send(CHANNEL, " hi ");
    expect(await store.getState().send(CHANNEL, "again")).toBe(false);
    chat.resolve(null);
    expect(await first).toBe(true);
    expect(calls.filter(([c]) => c === "channels_chat").map(([, a]) => a)).toEqual([{ id: "c1", text: "hi" }]);
    expect(conv(CHANNEL).thinking).toBe(false);
  });
});

describe("reads", () => {
  it("discards a read that returns after a newer one", async () => {
    const slow = deferred<ChatMessage[]>();
    const answers = [slow.promise, Promise.resolve([msg("a"), msg("b")])];
    handlers.bots_conversation = () => answers.shift();
    const first = store.getState().load(KEY);
    await store.getState().load(KEY);
    slow.resolve([msg("a")]);
    expect(await first).toBe(false);
    expect(ids()).toEqual(["a", "b"]);
  });

  it("keeps older pages in place ahead of the newest page", async () => {
    handlers.bots_conversation_page = (args) =>
      args.before === "m3" ? page([msg("m1"), msg("m2")]) : page([msg("m3"), msg("m4")], { olderCursor: "m3" });
    await store.getState().ensureHistory(KEY);
    expect(await store.getState().loadOlder(KEY)).toHaveLength(2);
    handlers.bots_conversation_page = () => page([msg("m4"), msg("m5")], { olderCursor: "m4" });
    await store.getState().load(KEY);
    expect(ids()).toEqual(["m1", "m2", "m3", "m4", "m5"]);
    expect(conv().olderCursor).toBeNull();
  });

  it("drops an older pending request the newest page no longer lists", async () => {
    const request = msg("req", "bot", { request: { kind: "project", items: ["app"], state: "pending" } });
    handlers.bots_conversation_page = () => page([request, msg("m2")]);
    await store.getState().ensureHistory(KEY);
    handlers.bots_conversation_page = () => page([msg("m2"), msg("m3")]);
    await store.getState().load(KEY);
    expect(ids()).toEqual(["m2", "m3"]);
  });

  it("shares one opening read and skips a recent one", async () => {
    await Promise.all([store.getState().ensureHistory(KEY), store.getState().ensureHistory(KEY)]);
    await store.getState().ensureHistory(KEY);
    expect(calls.filter(([c]) => c === "bots_conversation_page")).toHaveLength(1);
  });
});

describe("streams", () => {
  it("appends deltas of one author and drops channel deltas while nothing is asked", () => {
    store.getState().delta(KEY, "b1", "Hel");
    store.getState().delta(KEY, "b1", "lo");
    expect(conv()).toMatchObject({ streaming: "Hello", streamId: 1, thinking: true });
    store.getState().delta(CHANNEL, "b1", "x");
    expect(conv(CHANNEL)?.streaming ?? "").toBe("");
  });

  it("ends a stream with its stored reply, which drains unless it was stopped", () => {
    store.getState().delta(KEY, "b1", "partial");
    store.getState().added(KEY, msg("r1"));
    expect(conv()).toMatchObject({ streaming: "", ended: true, draining: { r1: 1 } });
    store.getState().delta(KEY, "b1", "late piece of the ended stream");
    expect(conv().streaming).toBe("");
    store.setState((s) => ({ threads: { ...s.threads, [KEY]: { ...s.threads[KEY], thinking: false } } }));
    store.getState().delta(KEY, "b1", "more");
    expect(conv()).toMatchObject({ streaming: "more", streamId: 2 });
    store.getState().added(KEY, msg("r2", "bot", { stopped: true }));
    expect(conv()).toMatchObject({ streaming: "", ended: true, draining: { r1: 1 } });
    store.getState().settled(KEY, "r1");
    expect(conv().draining).toEqual({});
  });

  it("keeps the stream of a running turn open past a stopped reply of the turn before", async () => {
    handlers.bots_turns = () => [{ question: msg("q2", "user"), state: "running" }];
    handlers.bots_conversation = () => [];
    await store.getState().load(KEY);
    store.getState().delta(KEY, "b1", "second answer");
    handlers.bots_conversation = () => [msg("r1", "bot", { stopped: true })];
    await store.getState().turnsChanged(KEY);
    expect(conv().streaming).toBe("second answer");
    handlers.bots_turns = () => [];
    handlers.bots_conversation = () => [msg("r1", "bot", { stopped: true }), msg("r2")];
    await store.getState().turnsChanged(KEY);
    expect(conv()).toMatchObject({ streaming: "", thinking: false, draining: { r2: 1 } });
  });

  it("closes a channel stream only with the reply of the bot that writes", () => {
    store.getState().status(CHANNEL, { phase: "answering", author: "ana", waiting: ["bob"] });
    store.setState((s) => ({ threads: { ...s.threads, [CHANNEL]: { ...s.threads[CHANNEL], thinking: true } } }));
    store.getState().delta(CHANNEL, "ana", "hi");
    store.getState().added(CHANNEL, msg("x", "bot", { speaker: "bob" }));
    expect(conv(CHANNEL).streaming).toBe("hi");
    store.getState().added(CHANNEL, msg("y", "bot", { speaker: "ana" }));
    store.getState().added(CHANNEL, msg("y", "bot", { speaker: "ana" }));
    expect(conv(CHANNEL)).toMatchObject({ streaming: "", ended: true });
    expect(ids(CHANNEL)).toEqual(["x", "y"]);
  });
});

describe("answers and forgetting", () => {
  it("ignores an approval while the reply it follows is still revealed", async () => {
    const request = msg("req", "bot", { text: "", request: { kind: "commands", items: ["ls"], state: "pending", afterReply: "r1" } });
    handlers.bots_conversation = () => [msg("r1"), request];
    handlers.bots_approve_access = () => null;
    await store.getState().load(KEY);
    store.setState((s) => ({ threads: { ...s.threads, [KEY]: { ...s.threads[KEY], draining: { r1: 1 } } } }));
    await store.getState().decideAccess(KEY, "b1", "req", true);
    expect(calls.some(([c]) => c === "bots_approve_access")).toBe(false);
    store.getState().settled(KEY, "r1");
    await store.getState().decideAccess(KEY, "b1", "req", true);
    expect(calls.find(([c]) => c === "bots_approve_access")![1]).toEqual({ id: "b1", thread: "t1", messageId: "req" });
    expect(conv().deciding).toEqual({});
  });

  it("answers a channel's request for the bot that asked, with no thread, and shows its new state", async () => {
    const asked = msg("req", "bot", { speaker: "ana", request: { kind: "project", items: ["One"], state: "pending" } });
    let stored = [asked];
    handlers.channels_conversation = () => stored;
    handlers.bots_approve_access = () => {
      stored = [{ ...asked, request: { ...asked.request!, state: "approved" } }];
      return { ok: true, text: "granted" };
    };
    await store.getState().load(CHANNEL);
    await store.getState().decideAccess(CHANNEL, "ana", "req", true);
    expect(calls.find(([c]) => c === "bots_approve_access")![1]).toEqual({ id: "ana", thread: "", messageId: "req" });
    expect(conv(CHANNEL).messages?.[0].request?.state).toBe("approved");
  });

  it("forgets every conversation of a deleted bot and leaves channels alone", async () => {
    await store.getState().load("bot:b1:t1");
    await store.getState().load("bot:b1:t2");
    await store.getState().load("bot:b10:t1");
    await store.getState().load(CHANNEL);
    store.getState().forgetBot("b1");
    expect(Object.keys(store.getState().threads).sort()).toEqual(["bot:b10:t1", CHANNEL]);
  });
});
