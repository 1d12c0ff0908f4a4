import { describe, expect, it } from "vitest";
import type { ConnectionView } from "../../bindings/commands";
import { connectionName, createdConnection, readDue, sameConnections, statusLabel, type ReadState } from "./connection-rules";

const direct: ConnectionView = {
  id: "c1",
  relay: "",
  url: "http://127.0.0.1:47180/hooks/c1",
  localUrl: "http://127.0.0.1:47180/hooks/c1",
  kind: "generic",
  signingVersion: 2,
  repo: "",
  enabled: true,
  tested: true,
  recent: [],
};
const relay: ConnectionView = { ...direct, id: "c2", localUrl: undefined, relay: "https://relay.example", url: "https://relay.example/h/c2" };

describe("connection rules", () => {
  it.each([
    [{}, "Active", "Direct webhook"],
    [{ enabled: false }, "Paused", "Direct webhook"],
    [{ enabled: false, tested: false, localUrl: undefined }, "Needs test", "Signed webhook"],
    [{ needsRepositoryAccess: true, kind: "githubEvents", repo: "acme/api" }, "Access removed", "acme/api · GitHub events"],
    [{ kind: "github", repo: "acme/api", localUrl: undefined }, "Active", "acme/api"],
  ] as [Partial<ConnectionView>, string, string][])("%j", (over, status, name) => {
    const c = { ...direct, ...over };
    expect([statusLabel(c), connectionName(c)]).toEqual([status, name]);
  });

  const state = (over: Partial<ReadState>): ReadState => ({ lastRead: 0, lastFailed: false, busy: false, subscribed: true, connections: [direct], ...over });
  it.each([
    ["never read", { lastRead: null }, 0, true],
    ["a read in flight", { lastRead: null, busy: true }, 0, false],
    ["direct only, 6 s", {}, 6_000, false],
    ["direct only, just under 30 s", {}, 29_999, false],
    ["direct only, 30 s", {}, 30_000, true],
    ["an enabled relay, just under 5 s", { connections: [direct, relay] }, 4_999, false],
    ["an enabled relay, 5 s", { connections: [direct, relay] }, 5_000, true],
    ["a paused relay, 6 s", { connections: [direct, { ...relay, enabled: false }] }, 6_000, false],
    ["after a failure, 6 s", { lastFailed: true }, 6_000, true],
    ["before the event subscription, 6 s", { subscribed: false }, 6_000, true],
  ])("%s", (_name, over, now, due) => expect(readDue(state(over), now)).toBe(due));

  it("compares lists by their shown fields and finds the one new connection", () => {
    expect(sameConnections([direct], [{ ...direct }])).toBe(true);
    expect(sameConnections([direct], [{ ...direct, recent: [{ id: 1, at: 5, kind: "test", runId: null }] }])).toBe(false);
    expect(sameConnections(undefined, [])).toBe(false);
    expect(createdConnection([direct], [direct, relay])).toBe(relay);
    expect(createdConnection([], [direct, relay])).toBeNull();
  });
});
