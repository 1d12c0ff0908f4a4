// The activity store of the conversations on screen, over a scripted command transport: coalesced
// reads, one at a time, the revision passed on, the merge of answers, failures, and the state
// dropped with the last subscriber.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ActivityRun, ActivitySnapshot } from "../../bindings/commands";
import { setInvoke } from "../../bindings/runtime";
import { mergeActivity, useActivityStore } from "./bot-activity-store";

const REFRESH_DELAY_MS = 60;
const subscribeActivity = (key: string, replies: string[]) => useActivityStore.getState().subscribe(key, replies);
const refreshActivity = (key: string) => useActivityStore.getState().refresh(key);

const KEY = "bot:ana:t1";
const run = (replyId: string, extra: Partial<ActivityRun> = {}): ActivityRun => ({
  id: `run-${replyId}`,
  replyId,
  author: "ana",
  startedAtMs: 1,
  finishedAtMs: null,
  state: "running",
  steps: [],
  omitted: 0,
  ...extra,
});

let reads: Record<string, unknown>[];
let answer: (args: Record<string, unknown>) => Promise<ActivitySnapshot>;

beforeEach(() => {
  vi.useFakeTimers();
  reads = [];
  answer = async () => ({ revision: 1, runs: [], removedReplies: [] });
  setInvoke(async (command, args) => {
    if (command !== "bots_activity") throw { kind: "internal", message: command };
    reads.push(args);
    return answer(args);
  });
});
afterEach(() => vi.useRealTimers());

const state = () => useActivityStore.getState().conversations[KEY];
const settle = async () => {
  await vi.advanceTimersByTimeAsync(REFRESH_DELAY_MS);
};

describe("activity reads", () => {
  it("coalesces requests, passes the revision on and lists only replies without a run", async () => {
    answer = async () => ({ revision: 4, runs: [run("m1")], removedReplies: [] });
    const leave = subscribeActivity(KEY, ["m1", "m2"]);
    refreshActivity(KEY);
    refreshActivity(KEY);
    expect(reads).toHaveLength(0);
    await settle();
    expect(reads).toEqual([{ conversation: KEY, after: null, replyIds: ["m1", "m2"] }]);
    expect(state().byReply.m1.id).toBe("run-m1");
    expect(state().running?.replyId).toBe("m1");

    refreshActivity(KEY);
    await settle();
    expect(reads[1]).toEqual({ conversation: KEY, after: 4, replyIds: ["m2"] });
    leave();
  });

  it("reads once more after a read that had requests meanwhile, and never two at a time", async () => {
    let release!: () => void;
    answer = () => new Promise((resolve) => (release = () => resolve({ revision: 2, runs: [], removedReplies: [] })));
    const leave = subscribeActivity(KEY, []);
    await settle();
    expect(reads).toHaveLength(1);
    refreshActivity(KEY);
    refreshActivity(KEY);
    await settle();
    expect(reads).toHaveLength(1);
    release();
    await settle();
    expect(reads).toHaveLength(2);
    release();
    await settle();
    expect(reads).toHaveLength(2);
    leave();
  });

  it("keeps what it knew when a read fails, and marks the conversation unavailable", async () => {
    answer = async () => ({ revision: 1, runs: [run("m1", { state: "finished" })], removedReplies: [] });
    const leave = subscribeActivity(KEY, ["m1"]);
    await settle();
    answer = async () => {
      throw { kind: "invalidBot", message: "could not read or write the conversation database: locked" };
    };
    refreshActivity(KEY);
    await settle();
    expect(state().unavailable).toBe(true);
    expect(state().byReply.m1.state).toBe("finished");
    leave();
  });

  it("drops a conversation with its last subscriber unless it comes back in the same task", async () => {
    const first = subscribeActivity(KEY, ["m1"]);
    await settle();
    first();
    const second = subscribeActivity(KEY, ["m1", "m2"]);
    await Promise.resolve();
    expect(state()).toBeDefined();
    second();
    await Promise.resolve();
    expect(state()).toBeUndefined();
    // Events of a conversation not on screen read nothing.
    const before = reads.length;
    refreshActivity(KEY);
    await settle();
    expect(reads).toHaveLength(before);
  });
});

describe("merging an answer", () => {
  const merged = (known: Record<string, ActivityRun>, runs: ActivityRun[], removed: string[] = [], visible: string[] = []) =>
    mergeActivity({ byReply: known, running: null, unavailable: true }, { revision: 1, runs, removedReplies: removed }, new Set(visible));

  it("drops removed replies, takes a reply's first run, and replaces a known run only when it changed", () => {
    const known = { a: run("a"), gone: run("gone") };
    const next = merged(known, [run("a"), run("a", { state: "failed" }), run("c")], ["gone"]);
    expect(Object.keys(next.byReply).sort()).toEqual(["a", "c"]);
    expect(next.byReply.a).toBe(known.a);
    expect(next.unavailable).toBe(false);
    const changes: Partial<ActivityRun>[] = [
      { id: "other" },
      { finishedAtMs: 2 },
      { state: "finished" },
      { omitted: 1 },
      { steps: [{ id: 0, kind: "read", state: "running" }] },
    ];
    for (const change of changes) expect(merged(known, [run("a", change)]).byReply.a).not.toBe(known.a);
    const stepped = { a: run("a", { steps: [{ id: 0, kind: "read", state: "running" }] }) };
    expect(merged(stepped, [run("a", { steps: [{ id: 0, kind: "read", state: "finished" }] })]).byReply.a.steps[0].state).toBe("finished");
  });

  it("puts hidden replies first, then orders by start, keeps the last 140 and names the last running run", () => {
    const runs = Array.from({ length: 150 }, (_, i) => run(`r${i}`, { startedAtMs: i, state: i % 2 ? "running" : "finished" }));
    const next = merged({}, runs, [], ["r0"]);
    const kept = Object.keys(next.byReply);
    expect(kept).toHaveLength(140);
    expect(kept).toContain("r0");
    expect(kept).not.toContain("r10");
    expect(kept).toContain("r11");
    expect(next.running?.replyId).toBe("r149");
  });

  it("asks only for the last 100 shown replies that have no run yet", async () => {
    answer = async () => ({ revision: 1, runs: [run("m119")], removedReplies: [] });
    const shown = Array.from({ length: 120 }, (_, i) => `m${i}`);
    const first = subscribeActivity(KEY, ["m119"]);
    await settle();
    const leave = subscribeActivity(KEY, shown);
    await settle();
    const listed = reads.at(-1)?.replyIds as string[];
    expect(listed).toHaveLength(100);
    expect(listed[0]).toBe("m19");
    expect(listed.at(-1)).toBe("m118");
    first();
    leave();
  });
});
