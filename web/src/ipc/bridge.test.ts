import { beforeEach, describe, expect, it, vi } from "vitest";

// A WebSocket double: records what the page sends and lets the test play the program's frames.
class FakeSocket {
  static last: FakeSocket | null = null;
  binaryType = "";
  sent: unknown[] = [];
  onopen: (() => void) | null = null;
  onmessage: ((m: { data: unknown }) => void) | null = null;
  onclose: (() => void) | null = null;
  constructor(
    readonly url: string,
    readonly protocols?: string[],
  ) {
    FakeSocket.last = this;
  }
  send(text: string) {
    this.sent.push(JSON.parse(text));
  }
  open() {
    this.onopen?.();
  }
  receive(frame: unknown) {
    this.onmessage?.({ data: frame instanceof ArrayBuffer ? frame : JSON.stringify(frame) });
  }
  close() {
    this.onclose?.();
  }
}

/** A fresh bridge module in a tab whose address has `search` and `hash` and whose session storage holds `stored`. */
async function loadBridge(search = "", { hash = "", stored = { "vesk-ide.token": "abc123" } as Record<string, string> } = {}) {
  vi.resetModules();
  const storage = new Map(Object.entries(stored));
  const history = { state: null, replaceState: vi.fn() };
  vi.stubGlobal("location", { protocol: "http:", host: "127.0.0.1:4242", pathname: "/", search, hash });
  vi.stubGlobal("history", history);
  vi.stubGlobal("sessionStorage", { getItem: (k: string) => storage.get(k) ?? null, setItem: (k: string, v: string) => storage.set(k, v) });
  vi.stubGlobal("WebSocket", FakeSocket);
  const bridge = await import("./bridge");
  const { Channel } = await import("./channel");
  return { ...bridge, Channel, storage, history };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe("bridge", () => {
  beforeEach(() => {
    FakeSocket.last = null;
  });

  it("connects for its window, queues calls until open and settles them by id", async () => {
    const { invoke } = await loadBridge("?window=browser&page=7");
    const ok = invoke("app_info");
    const failed = invoke("get_config", { a: null });
    const socket = FakeSocket.last as FakeSocket;
    expect(socket.url).toBe("ws://127.0.0.1:4242/ipc?window=browser-page-7");
    expect(socket.sent).toEqual([]);
    socket.open();
    expect(socket.sent).toEqual([
      { id: 1, cmd: "app_info", args: {} },
      { id: 2, cmd: "get_config", args: { a: null } },
    ]);
    socket.receive({ id: 2, ok: false, error: { kind: "storage", message: "no" } });
    socket.receive({ id: 1, ok: true, data: { name: "vesk-ide" } });
    await expect(ok).resolves.toEqual({ name: "vesk-ide" });
    await expect(failed).rejects.toEqual({ kind: "storage", message: "no" });
  });

  it("offers the token taken from the fragment as its protocol entry", async () => {
    const { invoke, storage, history } = await loadBridge("?window=main", { hash: "#token=f00d", stored: {} });
    void invoke("app_info");
    expect(FakeSocket.last?.protocols).toEqual(["vesk.v1", "vesk-token.f00d"]);
    expect(FakeSocket.last?.url).toBe("ws://127.0.0.1:4242/ipc?window=main");
    expect(history.replaceState).toHaveBeenCalledWith(null, "", "/?window=main");
    expect(storage.get("vesk-ide.token")).toBe("f00d");
  });

  it("opens no socket without a token; its calls fail with a bridge error", async () => {
    const { invoke, BridgeError } = await loadBridge("", { stored: {} });
    const error = await invoke("get_config").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(BridgeError);
    expect(FakeSocket.last).toBeNull();
  });

  it("rejects open calls with a bridge error when the connection is lost", async () => {
    const { invoke, BridgeError } = await loadBridge();
    const call = invoke("get_config");
    FakeSocket.last?.open();
    FakeSocket.last?.close();
    const error = await call.catch((e: unknown) => e);
    expect(error).toBeInstanceOf(BridgeError);
  });

  it("counts the program stopped once its sockets keep closing unopened, and then refuses calls", async () => {
    vi.useFakeTimers();
    try {
      const { invoke, connectionState, onConnectionState, BridgeError } = await loadBridge();
      const seen: string[] = [];
      onConnectionState((state) => seen.push(state));
      void invoke("get_config").catch(() => {});
      FakeSocket.last?.open();
      // A socket that opens again in between starts the count anew.
      for (const reopened of [true, false]) {
        FakeSocket.last?.close();
        vi.advanceTimersByTime(500);
        FakeSocket.last?.close();
        vi.advanceTimersByTime(500);
        if (reopened) FakeSocket.last?.open();
      }
      FakeSocket.last?.close();
      vi.advanceTimersByTime(500);
      expect(connectionState()).toBe("connected");
      FakeSocket.last?.close();
      expect(connectionState()).toBe("stopped");
      expect(seen).toEqual(["stopped"]);
      const socket = FakeSocket.last;
      const error = await invoke("get_config").catch((e: unknown) => e);
      expect(error).toBeInstanceOf(BridgeError);
      vi.advanceTimersByTime(5000);
      expect(FakeSocket.last).toBe(socket);
    } finally {
      vi.useRealTimers();
    }
  });

  it("hands events to listeners of that event and target", async () => {
    const { listen } = await loadBridge();
    const seen: string[] = [];
    const listening = Promise.all([
      listen("config-changed", (e) => seen.push(`any:${JSON.stringify(e.payload)}`)),
      listen("config-changed", () => seen.push("main"), { kind: "AnyLabel", label: "main" }),
      listen("team-changed", () => seen.push("team")),
    ]);
    const socket = FakeSocket.last as FakeSocket;
    socket.open();
    socket.sent.forEach((frame, index) => socket.receive({ id: (frame as { id: number }).id, ok: true, data: index + 10 }));
    const [unlistenAny] = await listening;
    socket.receive({ event: "config-changed", payload: 1, target: "main" });
    socket.receive({ event: "config-changed", payload: 2, target: "browser-page-1" });
    expect(seen).toEqual(["any:1", "main", "any:2"]);
    unlistenAny();
    expect(socket.sent.at(-1)).toMatchObject({ cmd: "plugin:event|unlisten", args: { event: "config-changed", eventId: 10 } });
  });

  it("routes channel messages, raw bytes included, in index order", async () => {
    const { invoke, Channel } = await loadBridge();
    const seen: unknown[] = [];
    const channel = new Channel((m) => seen.push(m instanceof Uint8Array ? [...m] : m));
    void invoke("terminal_attach", { id: "t", onOutput: channel });
    const socket = FakeSocket.last as FakeSocket;
    socket.open();
    expect(socket.sent[0]).toEqual({ id: 1, cmd: "terminal_attach", args: { id: "t", onOutput: `__CHANNEL__:${channel.id}` } });
    const bytes = new Uint8Array([1, channel.id, 0, 0, 0, 1, 0, 0, 0, 0xff, 0x41]);
    socket.receive(bytes.buffer);
    socket.receive({ channel: channel.id, index: 2, end: true });
    socket.receive({ channel: channel.id, index: 0, data: "first" });
    await flush();
    expect(seen).toEqual(["first", [0xff, 0x41]]);
    expect(channel.isClosed).toBe(true);
  });
});
