// The work store over a stand-in bridge: a key read on its first watch and on team events,
// coalesced, failures keeping the rows, and everything dropped with the last watcher.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { BotWorkItem } from "../../bindings/commands";
import { setInvoke } from "../../bindings/runtime";

type Handler = (event: { payload: unknown }) => void;
const bridge = vi.hoisted(() => ({ handlers: new Map<string, Handler[]>() }));
vi.mock("../../ipc/bridge", () => ({
  listen: (event: string, handler: Handler) => {
    bridge.handlers.set(event, [...(bridge.handlers.get(event) ?? []), handler]);
    return Promise.resolve(() => bridge.handlers.set(event, (bridge.handlers.get(event) ?? []).filter((h) => h !== handler)));
  },
  once: vi.fn(),
  emit: vi.fn(),
  emitTo: vi.fn(),
}));

import { WORK_REFRESH_DELAY_MS, useWorkStore, watchWork, workKey } from "./ActivityWorkStore";

const fire = (event: string) => {
  for (const handler of bridge.handlers.get(event) ?? []) handler({ payload: {} });
};
const item = (id: string, status: BotWorkItem["status"]): BotWorkItem => ({
  id,
  memberId: id,
  role: "r",
  task: "t",
  acceptance: "",
  teamWorktree: "/w",
  executionWorktree: "/w",
  sessionId: null,
  origin: null,
  status,
  dependsOn: [],
  reports: [],
});

let reads: Record<string, unknown>[];
let answer: () => Promise<BotWorkItem[]>;

beforeEach(() => {
  vi.useFakeTimers();
  reads = [];
  answer = async () => [item("1", "needsYou")];
  setInvoke(async (command, args) => {
    if (command !== "bots_work") throw { kind: "internal", message: command };
    reads.push(args);
    return answer();
  });
});
afterEach(() => vi.useRealTimers());

const key = (origin: string | null = null) => useWorkStore.getState().keys[workKey("ana", origin)];
const settle = () => vi.advanceTimersByTimeAsync(WORK_REFRESH_DELAY_MS);

describe("the work store", () => {
  it("reads a key on its first watch and 60 ms after team events, coalesced", async () => {
    const leave = watchWork("ana", null);
    const again = watchWork("ana", null);
    expect(key()).toEqual({ rows: [], loading: true, unavailable: false });
    await settle();
    expect(reads).toEqual([{ bot: "ana", origin: null }]);
    expect(key().rows.map((r) => r.status)).toEqual(["needsYou"]);

    answer = async () => [item("1", "done")];
    fire("team-changed");
    fire("agent-status-changed");
    await vi.advanceTimersByTimeAsync(WORK_REFRESH_DELAY_MS - 1);
    expect(reads).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(reads).toHaveLength(2);
    expect(key().rows[0].status).toBe("done");
    leave();
    again();
  });

  it("keeps the rows when a read fails and drops the key and its events with the last watcher", async () => {
    const leave = watchWork("ana", "bot:ana:ch-c1");
    await settle();
    answer = async () => {
      throw { kind: "orchestration", message: "down" };
    };
    fire("team-changed");
    await settle();
    expect(key("bot:ana:ch-c1")).toMatchObject({ unavailable: true, loading: false });
    expect(key("bot:ana:ch-c1").rows).toHaveLength(1);
    leave();
    await Promise.resolve();
    expect(key("bot:ana:ch-c1")).toBeUndefined();
    const before = reads.length;
    fire("team-changed");
    await settle();
    expect(reads).toHaveLength(before);
  });
});
