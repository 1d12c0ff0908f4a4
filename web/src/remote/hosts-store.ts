// The front end's state of the SSH hosts: saved hosts and their connection status, the checkouts
// registered on them, connection probes and the preview tunnels. Each kind of operation takes a
// token from one counter when it starts, and an answer is applied only while its token is still
// the newest of its kind, so a late answer never overwrites a newer one.
import { create } from "zustand";
import type { RemoteHost, RemotePreview, RemoteWorkspace } from "../bindings/commands";
import { useSidebarIconStore } from "../stores/sidebar-icon-store";
import { remoteCall, remoteCommands } from "./remote-api";

export type LoadState<T> = { phase: "loading" | "ready" | "error"; data: T; error: string | null };
export type ProbeState = { phase: "checking" | "reachable" | "offline"; detail: string | null };
export type PreviewPhase = "starting" | "connecting" | "ready" | "stopping" | "disconnected" | "failed";
export type PreviewSlot = {
  hostId: string;
  port: number;
  phase: PreviewPhase;
  tunnel?: RemotePreview;
  error: string | null;
};

type HostsState = {
  hosts: RemoteHost[];
  hostList?: LoadState<RemoteHost[]>;
  checkouts: RemoteWorkspace[];
  checkoutList?: LoadState<RemoteWorkspace[]>;
  hostId: string | null;
  probes: Record<string, ProbeState>;
  previews: Record<string, PreviewSlot>;
  previewsError?: string;
  load(): Promise<void>;
  selectHost(id: string): void;
  addHost(label: string, alias: string, reachable: boolean, serverDirectory: string): Promise<RemoteHost>;
  setServerDirectory(hostId: string, directory: string): Promise<void>;
  refreshHostStatus(): Promise<void>;
  probe(hostId: string): Promise<void>;
  /** Connects the host's server in the background; a failure shows in the host's status. */
  connect(hostId: string): Promise<void>;
  /** Loads the hosts and connects each one that has projects and is not connected. */
  connectInUse(): Promise<void>;
  removeHost(hostId: string): Promise<void>;
  recordCheckout(checkout: RemoteWorkspace): boolean;
  markReachable(hostId: string): void;
  startPreview(hostId: string, port: number): Promise<void>;
  stopPreview(hostId: string, port: number): Promise<void>;
  refreshPreviews(): Promise<void>;
};

/** The key of a preview slot: the JSON array of host id and port. */
export function previewKey(hostId: string, port: number): string {
  return JSON.stringify([hostId, port]);
}

/** The label of a preview phase. */
export const PREVIEW_LABELS: Record<PreviewPhase, string> = {
  starting: "Starting…",
  connecting: "Connecting…",
  ready: "Active",
  stopping: "Closing…",
  disconnected: "Disconnected",
  failed: "Failed",
};

let counter = 0;
const latest = new Map<string, number>();
function begin(kind: string): number {
  const token = ++counter;
  latest.set(kind, token);
  return token;
}
const current = (kind: string, token: number) => latest.get(kind) === token;
/** Whether an operation of `kind` started after `token`. */
const newerThan = (kind: string, token: number) => (latest.get(kind) ?? 0) > token;

const HOSTS = "hosts";
const CHECKOUTS = "checkouts";
const PREVIEW_LIST = "previews";
const probeKind = (hostId: string) => `probe:${hostId}`;
const slotKind = (key: string) => `slot:${key}`;

let statusRefreshing = false;

function upsert<T extends { id: string }>(list: T[], item: T): T[] {
  const index = list.findIndex((entry) => entry.id === item.id);
  if (index < 0) return [...list, item];
  const next = [...list];
  next[index] = item;
  return next;
}

function without<T>(record: Record<string, T>, keep: (key: string, value: T) => boolean): Record<string, T> {
  return Object.fromEntries(Object.entries(record).filter(([key, value]) => keep(key, value)));
}

export const useHostsStore = create<HostsState>((set, get) => {
  const setSlot = (key: string, slot: PreviewSlot | null) =>
    set({ previews: slot ? { ...get().previews, [key]: slot } : without(get().previews, (k) => k !== key) });
  const hostKnown = (hostId: string) => get().hosts.some((host) => host.id === hostId);

  return {
    hosts: [],
    checkouts: [],
    hostId: null,
    probes: {},
    previews: {},

    async load() {
      const hostsToken = begin(HOSTS);
      const checkoutsToken = begin(CHECKOUTS);
      const { hostList, checkoutList } = get();
      set({
        hostList: { phase: "loading", data: hostList?.data ?? get().hosts, error: null },
        checkoutList: { phase: "loading", data: checkoutList?.data ?? get().checkouts, error: null },
      });
      const loadHosts = (async () => {
        try {
          const hosts = await remoteCall(remoteCommands.hosts());
          if (!current(HOSTS, hostsToken)) return;
          const selected = get().hostId;
          const keep = selected !== null && hosts.some((host) => host.id === selected);
          set({
            hosts,
            hostList: { phase: "ready", data: hosts, error: null },
            hostId: keep ? selected : (hosts[0]?.id ?? null),
          });
        } catch (error) {
          if (!current(HOSTS, hostsToken)) return;
          set({ hostList: { phase: "error", data: get().hosts, error: String((error as Error).message ?? error) } });
        }
      })();
      const loadCheckouts = (async () => {
        try {
          const checkouts = await remoteCall(remoteCommands.checkouts());
          if (!current(CHECKOUTS, checkoutsToken)) return;
          set({ checkouts, checkoutList: { phase: "ready", data: checkouts, error: null } });
        } catch (error) {
          if (!current(CHECKOUTS, checkoutsToken)) return;
          set({ checkoutList: { phase: "error", data: get().checkouts, error: (error as Error).message } });
        }
      })();
      await Promise.all([loadHosts, loadCheckouts]);
    },

    selectHost(id) {
      if (hostKnown(id)) set({ hostId: id });
    },

    async addHost(label, alias, reachable, serverDirectory) {
      const host = await remoteCall(remoteCommands.save(null, label, alias, serverDirectory || null));
      set({ hosts: upsert(get().hosts, host), hostId: host.id });
      if (reachable) get().markReachable(host.id);
      // A host just added is about to be used: its server connects now.
      void get().connect(host.id);
      return host;
    },

    async setServerDirectory(hostId, directory) {
      const host = get().hosts.find((entry) => entry.id === hostId);
      if (!host) return;
      const saved = await remoteCall(remoteCommands.save(host.id, host.label, host.alias, directory.trim() || null));
      set({ hosts: upsert(get().hosts, saved), probes: without(get().probes, (key) => key !== hostId) });
    },

    async refreshHostStatus() {
      if (statusRefreshing) return;
      statusRefreshing = true;
      const startedAt = counter;
      try {
        const answer = await remoteCall(remoteCommands.hosts());
        if (newerThan(HOSTS, startedAt)) return;
        const byId = new Map(answer.map((host) => [host.id, host]));
        set({
          hosts: get().hosts.map((host) => {
            const fresh = byId.get(host.id);
            if (!fresh || (fresh.serverDirectory ?? null) !== (host.serverDirectory ?? null)) return host;
            return { ...host, status: fresh.status, connectionDetail: fresh.connectionDetail };
          }),
        });
      } catch {
        // The next refresh asks again; the list keeps what it showed.
      } finally {
        statusRefreshing = false;
      }
    },

    async probe(hostId) {
      const token = begin(probeKind(hostId));
      set({ probes: { ...get().probes, [hostId]: { phase: "checking", detail: null } } });
      let next: ProbeState;
      try {
        await remoteCall(remoteCommands.probe(hostId));
        next = { phase: "reachable", detail: null };
      } catch (error) {
        next = { phase: "offline", detail: (error as Error).message };
      }
      if (current(probeKind(hostId), token) && hostKnown(hostId)) {
        set({ probes: { ...get().probes, [hostId]: next } });
      }
      await get().refreshHostStatus();
    },

    async connect(hostId) {
      const host = get().hosts.find((entry) => entry.id === hostId);
      if (!host || host.status === "connected" || host.status === "connecting" || host.status === "reconnecting") return;
      // Show the attempt at once; the answer's status replaces it.
      set({ hosts: get().hosts.map((entry) => (entry.id === hostId ? { ...entry, status: "connecting", connectionDetail: null } : entry)) });
      try {
        await remoteCall(remoteCommands.probe(hostId));
      } catch {
        // The host's status and its detail say why.
      }
      // A refresh already under way may have read the status before the connection settled.
      while (statusRefreshing) await new Promise((resolve) => setTimeout(resolve, 50));
      await get().refreshHostStatus();
    },

    async connectInUse() {
      await get().load();
      const used = new Set(get().checkouts.map((checkout) => checkout.hostId));
      await Promise.all(get().hosts.filter((host) => used.has(host.id)).map((host) => get().connect(host.id)));
    },

    async removeHost(hostId) {
      const removed = await remoteCall(remoteCommands.remove(hostId));
      if (removed) useSidebarIconStore.getState().clear("host", hostId);
      const hosts = get().hosts.filter((host) => host.id !== hostId);
      set({
        hosts,
        checkouts: get().checkouts.filter((checkout) => checkout.hostId !== hostId),
        probes: without(get().probes, (key) => key !== hostId),
        previews: without(get().previews, (_key, slot) => slot.hostId !== hostId),
        hostId: get().hostId === hostId ? (hosts[0]?.id ?? null) : get().hostId,
      });
    },

    recordCheckout(checkout) {
      if (!hostKnown(checkout.hostId)) return false;
      set({ checkouts: upsert(get().checkouts, checkout) });
      return true;
    },

    markReachable(hostId) {
      begin(probeKind(hostId));
      set({ probes: { ...get().probes, [hostId]: { phase: "reachable", detail: null } } });
    },

    async startPreview(hostId, port) {
      if (!hostKnown(hostId) || !Number.isInteger(port) || port < 1 || port > 65535) return;
      const key = previewKey(hostId, port);
      const existing = get().previews[key];
      if (existing && existing.phase !== "failed" && existing.phase !== "disconnected") return;
      const token = begin(slotKind(key));
      const old = existing?.tunnel;
      setSlot(key, { hostId, port, phase: "starting", tunnel: old, error: null });
      let tunnel: RemotePreview;
      try {
        tunnel = await remoteCall(remoteCommands.previewStart(hostId, port));
      } catch (error) {
        const slot = get().previews[key];
        if (!current(slotKind(key), token)) return;
        if (slot?.phase === "stopping" && slot.tunnel) {
          // Were the old tunnel's stop to fail, the slot stays as the failed start left it
          // (disconnected, with that tunnel) rather than closing for good: stop and start both
          // pass over a slot that is closing.
          await stopTunnel(key, { ...slot, phase: "disconnected" });
          return;
        }
        // A stop asked meanwhile with no old tunnel has nothing to stop: the failure shows as any other.
        setSlot(key, {
          hostId,
          port,
          phase: slot?.tunnel ? "disconnected" : "failed",
          tunnel: slot?.tunnel,
          error: (error as Error).message,
        });
        return;
      }
      const slot = get().previews[key];
      if (!current(slotKind(key), token) || !hostKnown(hostId) || slot?.phase === "stopping") {
        try {
          await remoteCall(remoteCommands.previewStop(tunnel.id));
          if (current(slotKind(key), token) || !get().previews[key]) setSlot(key, null);
        } catch (error) {
          if (hostKnown(hostId)) setSlot(key, { hostId, port, phase: "failed", tunnel, error: (error as Error).message });
        }
        return;
      }
      setSlot(key, { hostId, port, phase: tunnel.state, tunnel, error: null });
    },

    async stopPreview(hostId, port) {
      const key = previewKey(hostId, port);
      const slot = get().previews[key];
      if (!slot || slot.phase === "stopping") return;
      if (slot.phase === "starting") {
        setSlot(key, { ...slot, phase: "stopping" });
        return;
      }
      if (!slot.tunnel) {
        begin(slotKind(key));
        setSlot(key, null);
        return;
      }
      begin(slotKind(key));
      await stopTunnel(key, slot);
    },

    async refreshPreviews() {
      const token = begin(PREVIEW_LIST);
      let listed: RemotePreview[];
      try {
        listed = await remoteCall(remoteCommands.previews());
      } catch (error) {
        if (current(PREVIEW_LIST, token)) set({ previewsError: (error as Error).message });
        return;
      }
      if (!current(PREVIEW_LIST, token)) return;
      const previews = { ...get().previews };
      const seen = new Set<string>();
      for (const tunnel of listed) {
        if (!hostKnown(tunnel.hostId)) continue;
        const key = previewKey(tunnel.hostId, tunnel.remotePort);
        seen.add(key);
        const slot = previews[key];
        if (newerThan(slotKind(key), token)) continue;
        if (slot && (slot.phase === "starting" || slot.phase === "stopping")) continue;
        const old = slot?.tunnel;
        const changed =
          !old ||
          old.id !== tunnel.id ||
          old.state !== tunnel.state ||
          old.detail !== tunnel.detail ||
          old.localPort !== tunnel.localPort ||
          old.url !== tunnel.url ||
          slot.phase !== tunnel.state;
        if (!changed) continue;
        previews[key] = {
          hostId: tunnel.hostId,
          port: tunnel.remotePort,
          phase: tunnel.state,
          tunnel,
          error: old && old.id === tunnel.id ? (slot?.error ?? null) : null,
        };
      }
      for (const [key, slot] of Object.entries(previews)) {
        if (seen.has(key) || !slot.tunnel || slot.phase === "stopping" || slot.phase === "starting") continue;
        if (newerThan(slotKind(key), token)) continue;
        previews[key] = { hostId: slot.hostId, port: slot.port, phase: "disconnected", error: slot.error };
      }
      set({ previews, previewsError: undefined });
    },
  };

  async function stopTunnel(key: string, slot: PreviewSlot) {
    setSlot(key, { ...slot, phase: "stopping" });
    try {
      await remoteCall(remoteCommands.previewStop(slot.tunnel!.id));
      setSlot(key, null);
    } catch (error) {
      setSlot(key, { ...slot, error: (error as Error).message });
    }
  }
});

/** The selected host, if any. */
export function selectedHost(state: Pick<HostsState, "hosts" | "hostId">): RemoteHost | undefined {
  return state.hosts.find((host) => host.id === state.hostId);
}

/** The preview slots of one host, by port. */
export function hostPreviews(previews: Record<string, PreviewSlot>, hostId: string): PreviewSlot[] {
  return Object.values(previews)
    .filter((slot) => slot.hostId === hostId)
    .sort((a, b) => a.port - b.port);
}
