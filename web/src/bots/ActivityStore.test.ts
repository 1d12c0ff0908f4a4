// The activity store over a scripted command transport: coalesced reads, one at a time, the
// revision passed on, failures, and the state dropped with the last subscriber.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ActivityRun, ActivitySnapshot } from "../bindings/commands";
import { setInvoke } from "../bindings/runtime";
import { REFRESH_DELAY_MS, refreshActivity, subscribeActivity, useActivityStore } from "./ActivityStore";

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
