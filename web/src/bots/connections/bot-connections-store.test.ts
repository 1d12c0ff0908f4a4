// @vitest-environment jsdom
// The shared connections poller over a scripted command transport and fake timers: a relay-fed bot
// is read every 5 s and a direct-only one after 30 s, a hidden window reads nothing and showing it
// reads within 100 ms, an action's answer replaces the list and a read started before it is dropped.
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import type { ConnectionView } from "../../bindings/commands";
import { setInvoke } from "../../bindings/runtime";
import { runConnectionAction, useConnectionsStore, watchConnections } from "./bot-connections-store";

const direct: ConnectionView = { id: "d", relay: "", url: "http://127.0.0.1:1/hooks/d", localUrl: "http://127.0.0.1:1/hooks/d", kind: "generic", repo: "", enabled: true, tested: true, recent: [] };
const relay: ConnectionView = { ...direct, id: "r", localUrl: undefined, relay: "https://relay.example" };
let lists: Record<string, ConnectionView[]>;
let reads: string[];
let hold: ((value: unknown) => void) | null;
let visibility: DocumentVisibilityState;

beforeEach(() => {
  vi.useFakeTimers();
  reads = [];
  hold = null;
  visibility = "visible";
  vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
  lists = { relayed: [direct, relay], direct: [direct] };
  setInvoke(async (command, args) => {
    if (command === "listen") return 1;
    if (command !== "bots_connections") return null;
    const request = args.request as { action: string };
    const bot = args.botId as string;
    if (request.action === "list") {
      reads.push(bot);
      if (hold) await new Promise((resolve) => (hold = resolve));
    }
    return { connections: request.action === "remove" ? [] : lists[bot], signingSecret: null };
  });
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const count = (bot: string) => reads.filter((b) => b === bot).length;

it("reads a relay-fed bot every 5 s, a direct-only bot after 30 s, and nothing while hidden", async () => {
  const leave = [watchConnections("relayed"), watchConnections("direct")];
  await vi.advanceTimersByTimeAsync(0);
  expect([count("relayed"), count("direct")]).toEqual([1, 1]);
  expect(useConnectionsStore.getState().bots.direct.connections).toEqual([direct]);

  // Each check, 5 s apart, reads the relay-fed bot again; the direct-only one waits 30 s.
  await vi.advanceTimersByTimeAsync(5_050);
  expect([count("relayed"), count("direct")]).toEqual([2, 1]);
  await vi.advanceTimersByTimeAsync(5_000);
  expect([count("relayed"), count("direct")]).toEqual([3, 1]);
  await vi.advanceTimersByTimeAsync(15_000);
  expect([count("relayed"), count("direct")]).toEqual([6, 1]);
  await vi.advanceTimersByTimeAsync(5_000);
  expect([count("relayed"), count("direct")]).toEqual([7, 2]);

  visibility = "hidden";
  const before = reads.length;
  await vi.advanceTimersByTimeAsync(60_000);
  expect(reads.length).toBe(before);
  visibility = "visible";
  document.dispatchEvent(new Event("visibilitychange"));
  await vi.advanceTimersByTimeAsync(100);
  expect(reads.length).toBe(before + 2);

  for (const stop of leave) stop();
  expect(useConnectionsStore.getState().bots).toEqual({});
});

it("drops a read that started before an action answered", async () => {
  const leave = watchConnections("direct");
  await vi.advanceTimersByTimeAsync(0);
  hold = () => {};
  await vi.advanceTimersByTimeAsync(35_100);
  expect(count("direct")).toBe(2);
  const release = hold;
  await runConnectionAction("direct", { action: "remove", id: "d" });
  expect(useConnectionsStore.getState().bots.direct.connections).toEqual([]);
  hold = null;
  release?.(undefined);
  await vi.advanceTimersByTimeAsync(0);
  expect(useConnectionsStore.getState().bots.direct.connections).toEqual([]);
  leave();
});
