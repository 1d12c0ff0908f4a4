// The rules of a bot's connections list: status and display name of a connection, when the shared
// poller reads a bot again, whether a read changed anything, and which connection an add created.
import type { ConnectionView } from "../../bindings/commands";

export type ConnectionStatus = "active" | "paused" | "needsTest";

export function connectionStatus(connection: ConnectionView): ConnectionStatus {
  if (connection.enabled) return "active";
  return connection.tested ? "paused" : "needsTest";
}

export function statusLabel(connection: ConnectionView): string {
  if (connection.needsRepositoryAccess) return "Access removed";
  return { active: "Active", paused: "Paused", needsTest: "Needs test" }[connectionStatus(connection)];
}

export function connectionName(connection: ConnectionView): string {
  if (connection.kind === "githubEvents") return `${connection.repo} · GitHub events`;
  if (connection.localUrl) return "Direct webhook";
  return connection.repo || "Signed webhook";
}

export const FAST_READ_MS = 5_000;
export const SLOW_READ_MS = 30_000;

export type ReadState = { lastRead: number | null; lastFailed: boolean; busy: boolean; subscribed: boolean; connections: ConnectionView[] | undefined };

/** Whether the poller reads this bot now: its last read began at least the wait ago. */
export function readDue(state: ReadState, now: number): boolean {
  if (state.busy) return false;
  if (state.lastRead === null) return true;
  const relayFed = (state.connections ?? []).some((c) => c.enabled && !c.localUrl);
  const wait = state.lastFailed || !state.subscribed || relayFed ? FAST_READ_MS : SLOW_READ_MS;
  return now - state.lastRead >= wait;
}

function connectionKey(c: ConnectionView): string {
  return JSON.stringify([
    c.id,
    c.kind,
    c.repo,
    c.relay,
    c.url,
    c.localUrl ?? null,
    c.signingVersion ?? null,
    c.enabled,
    c.tested,
    c.shared ?? false,
    c.needsRepositoryAccess ?? false,
    c.recent.map((d) => [d.id, d.at, d.kind, d.runId]),
  ]);
}

export function sameConnections(a: ConnectionView[] | undefined, b: ConnectionView[]): boolean {
  return a !== undefined && a.length === b.length && a.every((c, i) => connectionKey(c) === connectionKey(b[i]));
}

/** The one connection an add created, or null when none or several appeared. */
export function createdConnection(before: ConnectionView[], after: ConnectionView[]): ConnectionView | null {
  const known = new Set(before.map((c) => c.id));
  const fresh = after.filter((c) => !known.has(c.id));
  return fresh.length === 1 ? fresh[0] : null;
}

export const RELAY_KEY_LENGTH = 64;
