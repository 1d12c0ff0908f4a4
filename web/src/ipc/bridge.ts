// The page's side of the shell bridge: one WebSocket per page at `/ipc?window=<label>`.
//
// Call:    {"id": N, "cmd": "...", "args": {...}}  ->  {"id": N, "ok": true, "data": ...}
//                                                   or {"id": N, "ok": false, "error": ...}
// Event:   {"event": "...", "payload": ..., "target": "main"}
// Channel: {"channel": N, "index": I, "data": ...} ... {"channel": N, "index": I, "end": true};
//          raw bytes as binary frames: byte 1, channel and index as u32 little-endian, the bytes.
// The socket offers the protocols `vesk.v1` and `vesk-token.<token>`: a browser page cannot set
// headers on a WebSocket, and the token must not travel in the address or a cookie.
import { Channel } from "./channel";
import { sessionToken } from "./session-token";
import { windowLabelFromQuery } from "./window-label";

export const BRIDGE_PROTOCOL = "vesk.v1";
export const TOKEN_PROTOCOL_PREFIX = "vesk-token.";

export type EventTarget =
  | { kind: "Any" }
  | { kind: "AnyLabel"; label: string };

export type BridgeEvent<T = unknown> = { event: string; id: number; payload: T };
export type EventHandler<T = unknown> = (event: BridgeEvent<T>) => void;
export type UnlistenFn = () => void;

/** A failure of the bridge itself (not a rejection by a command). */
export class BridgeError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "BridgeError";
  }
}

type Pending = { resolve: (value: unknown) => void; reject: (reason: unknown) => void };
type Listener = { event: string; target: EventTarget; handler: EventHandler };

/** `stopped`: the program behind the page is gone; the page cannot reach it again. */
export type ConnectionState = "connected" | "stopped";

const RECONNECT_DELAY_MS = 500;
// Sockets in a row that close without opening before the program counts as stopped. A program
// that runs accepts a socket at once; a stopped one refuses it, and a started one has a new
// address and token, so this page can never reach it.
const FAILED_CONNECTS_TO_STOP = 3;
const STOPPED_TEXT = "Vesk has stopped.";

class Bridge {
  readonly label: string;
  private socket: WebSocket | null = null;
  private open = false;
  private queue: string[] = [];
  private nextCallId = 1;
  private pending = new Map<number, Pending>();
  private listeners = new Map<number, Listener>();
  private channels = new Map<number, Channel>();
  private failedConnects = 0;
  private state: ConnectionState = "connected";
  private stateListeners = new Set<(state: ConnectionState) => void>();

  constructor(
    label: string,
    private readonly token: string | null,
  ) {
    this.label = label;
  }

  invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    const id = this.nextCallId++;
    const channels = this.channels;
    const sink = this;
    // The replacer sees a channel's text form; the holder still has the channel itself.
    const text = JSON.stringify({ id, cmd, args }, function (this: Record<string, unknown>, key, value) {
      const original = this[key];
      if (original instanceof Channel) {
        original.attach(sink);
        channels.set(original.id, original);
      }
      return value;
    });
    return new Promise<T>((resolve, reject) => {
      if (this.state === "stopped") {
        reject(new BridgeError(STOPPED_TEXT));
        return;
      }
      this.pending.set(id, { resolve: resolve as (value: unknown) => void, reject });
      this.send(text);
    });
  }

  async listen<T>(event: string, handler: EventHandler<T>, target: EventTarget = { kind: "Any" }): Promise<UnlistenFn> {
    const id = await this.invoke<number>("plugin:event|listen", { event, target, handler: 0 });
    this.listeners.set(id, { event, target, handler: handler as EventHandler });
    return () => {
      if (!this.listeners.delete(id)) return;
      this.invoke("plugin:event|unlisten", { event, eventId: id }).catch(() => {});
    };
  }

  unregister(channelId: number): void {
    this.channels.delete(channelId);
  }

  get connectionState(): ConnectionState {
    return this.state;
  }

  onConnectionState(listener: (state: ConnectionState) => void): UnlistenFn {
    this.stateListeners.add(listener);
    return () => void this.stateListeners.delete(listener);
  }

  private send(text: string): void {
    if (this.open && this.socket) {
      this.socket.send(text);
      return;
    }
    this.queue.push(text);
    this.connect();
  }

  private connect(): void {
    if (this.socket || this.state === "stopped") return;
    if (this.token === null) {
      this.failQueued(new BridgeError("This page has no Vesk token."));
      return;
    }
    const url = `${location.protocol === "https:" ? "wss" : "ws"}://${location.host}/ipc?window=${encodeURIComponent(this.label)}`;
    let socket: WebSocket;
    try {
      socket = new WebSocket(url, [BRIDGE_PROTOCOL, TOKEN_PROTOCOL_PREFIX + this.token]);
    } catch {
      this.failQueued(new BridgeError("Could not connect to Vesk."));
      return;
    }
    socket.binaryType = "arraybuffer";
    this.socket = socket;
    socket.onopen = () => {
      this.open = true;
      this.failedConnects = 0;
      const queued = this.queue;
      this.queue = [];
      for (const text of queued) socket.send(text);
    };
    socket.onmessage = (message) => this.receive(message.data);
    socket.onclose = () => this.closed();
  }

  /** Rejects the calls that wait for a socket that cannot open. */
  private failQueued(error: BridgeError): void {
    const pending = this.pending;
    this.pending = new Map();
    this.queue = [];
    for (const call of pending.values()) call.reject(error);
  }

  private closed(): void {
    const wasOpen = this.open;
    this.socket = null;
    this.open = false;
    const pending = this.pending;
    this.pending = new Map();
    for (const call of pending.values()) call.reject(new BridgeError("The connection to Vesk was lost."));
    this.queue = [];
    if (!wasOpen && ++this.failedConnects >= FAILED_CONNECTS_TO_STOP) {
      this.stop();
      return;
    }
    // Events reach every socket of the window and listeners are filtered here, so a fresh socket
    // is all that listening needs after a lost connection. A lost socket is always tried again:
    // that is how the page learns whether the program is still there.
    setTimeout(() => this.connect(), RECONNECT_DELAY_MS);
  }

  private stop(): void {
    this.state = "stopped";
    for (const listener of [...this.stateListeners]) listener(this.state);
  }

  private receive(data: unknown): void {
    if (data instanceof ArrayBuffer) {
      this.receiveBytes(new Uint8Array(data));
      return;
    }
    let frame: Record<string, unknown>;
    try {
      frame = JSON.parse(String(data));
    } catch {
      return;
    }
    if (typeof frame.id === "number" && "ok" in frame) {
      const call = this.pending.get(frame.id);
      if (!call) return;
      this.pending.delete(frame.id);
      if (frame.ok === true) call.resolve(frame.data ?? null);
      else call.reject(frame.error ?? null);
    } else if (typeof frame.event === "string") {
      this.dispatchEvent(frame.event, frame.payload, typeof frame.target === "string" ? frame.target : null);
    } else if (typeof frame.channel === "number" && typeof frame.index === "number") {
      const channel = this.channels.get(frame.channel);
      if (!channel) return;
      if (frame.end === true) channel.end(frame.index);
      else channel.deliver(frame.index, frame.data);
    }
  }

  private receiveBytes(bytes: Uint8Array): void {
    if (bytes.length < 9 || bytes[0] !== 1) return;
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const channel = this.channels.get(view.getUint32(1, true));
    channel?.deliver(view.getUint32(5, true), bytes.subarray(9));
  }

  private dispatchEvent(event: string, payload: unknown, target: string | null): void {
    for (const [id, listener] of [...this.listeners]) {
      if (listener.event !== event) continue;
      if (listener.target.kind === "AnyLabel" && target !== null && target !== listener.target.label) continue;
      try {
        listener.handler({ event, id, payload });
      } catch (error) {
        setTimeout(() => {
          throw error;
        }, 0);
      }
    }
  }
}

let bridge: Bridge | null = null;

function current(): Bridge {
  bridge ??= new Bridge(windowLabelFromQuery(location.search), sessionToken());
  return bridge;
}

export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return current().invoke<T>(cmd, args);
}

/** Whether the program behind the page still answers. */
export function connectionState(): ConnectionState {
  return current().connectionState;
}

/** Calls `listener` when the program behind the page has stopped. */
export function onConnectionState(listener: (state: ConnectionState) => void): UnlistenFn {
  return current().onConnectionState(listener);
}

export function listen<T>(event: string, handler: EventHandler<T>, target?: EventTarget): Promise<UnlistenFn> {
  return current().listen(event, handler, target);
}

export async function once<T>(event: string, handler: EventHandler<T>, target?: EventTarget): Promise<UnlistenFn> {
  let unlisten: UnlistenFn | null = null;
  let done = false;
  unlisten = await listen<T>(
    event,
    (e) => {
      if (done) return;
      done = true;
      unlisten?.();
      handler(e);
    },
    target,
  );
  return unlisten;
}

export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke("plugin:event|emit", { event, payload: payload ?? null });
}

export function emitTo(target: string | EventTarget, event: string, payload?: unknown): Promise<void> {
  const to = typeof target === "string" ? { kind: "AnyLabel", label: target } : target;
  return invoke("plugin:event|emit_to", { target: to, event, payload: payload ?? null });
}

/** The current window: its label, destroy, and the close request. */
export const currentWindow = {
  get label(): string {
    return current().label;
  },
  destroy(): Promise<void> {
    return invoke("plugin:window|destroy", {});
  },
  /**
   * The close request of this window. The handler may call `preventDefault`; when it does not,
   * the window is destroyed.
   */
  onCloseRequested(handler: (event: { preventDefault(): void }) => void | Promise<void>): Promise<UnlistenFn> {
    const label = current().label;
    return listen(
      "close-requested",
      async () => {
        let prevented = false;
        await handler({ preventDefault: () => (prevented = true) });
        if (!prevented) await invoke("plugin:window|destroy", {}).catch(() => {});
      },
      { kind: "AnyLabel", label },
    );
  },
};
