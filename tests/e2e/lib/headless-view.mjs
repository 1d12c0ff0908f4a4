// A terminal view without a browser: a bridge socket to vesk_ide and a headless emulator that
// attaches to a session the way the page does (resize to the snapshot's size, replay, then live
// output by sequence number, a later screen replayed too; keys and the emulator's answers to live
// output go back to the session, answers to a replay do not), so that a test can read the screen
// a view shows.
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const { Terminal } = require("@xterm/headless");
const { Unicode11Addon } = require("@xterm/addon-unicode11");
const WebSocketClient = globalThis.WebSocket ?? require("playwright-core/lib/utilsBundle").ws;

/** One bridge socket: `call(cmd, args)` answers the data or throws the error; `channel()` gives an
 * argument and a way to receive its messages in index order. */
export async function openBridge(vesk) {
  const socket = new WebSocketClient(`ws://127.0.0.1:${vesk.port}/ipc?window=main`, ["vesk.v1", `vesk-token.${vesk.token}`]);
  socket.binaryType = "arraybuffer";
  await new Promise((resolve, reject) => {
    socket.onopen = resolve;
    socket.onerror = reject;
  });
  const waiting = new Map();
  const channels = new Map();
  let nextCall = 1;
  let nextChannel = 1;
  const deliver = (id, index, data) => {
    const channel = channels.get(id);
    if (!channel) return;
    channel.held.set(index, data);
    while (channel.held.has(channel.next)) {
      const message = channel.held.get(channel.next);
      channel.held.delete(channel.next);
      channel.next += 1;
      channel.receive(message);
    }
  };
  socket.onmessage = ({ data }) => {
    if (typeof data !== "string") {
      const bytes = new Uint8Array(data);
      const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
      if (bytes[0] === 1) deliver(view.getUint32(1, true), view.getUint32(5, true), bytes.subarray(9));
      return;
    }
    const frame = JSON.parse(data);
    if (typeof frame.channel === "number") {
      if (!frame.end) deliver(frame.channel, frame.index, frame.data);
    } else if (waiting.has(frame.id)) {
      waiting.get(frame.id)(frame);
      waiting.delete(frame.id);
    }
  };
  return {
    async call(cmd, args = {}) {
      const id = nextCall++;
      const frame = await new Promise((resolve) => {
        waiting.set(id, resolve);
        socket.send(JSON.stringify({ id, cmd, args }));
      });
      if (!frame.ok) throw new Error(`${cmd}: ${JSON.stringify(frame.error)}`);
      return frame.data;
    },
    channel(receive) {
      const id = nextChannel++;
      channels.set(id, { receive, next: 0, held: new Map() });
      return `__CHANNEL__:${id}`;
    },
    close() {
      socket.close();
    },
  };
}

/** A view of session `id` sized `cols` x `rows`; resolves once the replay is written and the
 * view's size is sent. */
export async function attachView(bridge, id, cols, rows) {
  const term = new Terminal({ cols, rows, scrollback: 1000, allowProposedApi: true });
  term.loadAddon(new Unicode11Addon());
  term.unicode.activeVersion = "11";
  let replaying = false;
  term.onData((data) => {
    if (!replaying) void bridge.call("write_terminal", { id, data }).catch(() => {});
  });
  const write = (data) => new Promise((resolve) => term.write(data, resolve));
  let lastSeq = -1;
  let writing = Promise.resolve();
  const queued = [];
  // A whole screen sent after a reset (the byte 0xFF after the number marks it) is replayed as
  // the snapshot is: its old queries are not answered.
  const live = (seq, bytes, screen) => {
    if (seq <= lastSeq) return;
    lastSeq = seq;
    writing = writing.then(async () => {
      replaying = screen;
      await write(bytes);
      replaying = false;
    });
  };
  const onOutput = bridge.channel((message) => {
    const bytes = message instanceof Uint8Array ? message : new Uint8Array(message);
    if (bytes.length < 4) return;
    const seq = new DataView(bytes.buffer, bytes.byteOffset, 4).getUint32(0, true);
    const screen = bytes.length > 4 && bytes[4] === 0xff;
    const body = bytes.subarray(screen ? 5 : 4);
    if (lastSeq < 0) queued.push([seq, body, screen]);
    else live(seq, body, screen);
  });
  const snapshot = await bridge.call("terminal_attach", { id, onOutput });
  term.resize(snapshot.cols, snapshot.rows);
  replaying = true;
  await write(snapshot.data);
  replaying = false;
  lastSeq = snapshot.lastSeq;
  for (const [seq, bytes, screen] of queued.splice(0)) live(seq, bytes, screen);
  await writing;
  const view = {
    term,
    snapshot,
    /** The visible rows as text, trailing blanks dropped. */
    async screen() {
      await writing;
      const buffer = term.buffer.active;
      const lines = [];
      for (let y = 0; y < term.rows; y++) lines.push(buffer.getLine(buffer.viewportY + y).translateToString(true));
      return lines;
    },
    async resize(c, r) {
      term.resize(c, r);
      await bridge.call("resize_terminal", { id, cols: c, rows: r });
    },
    type: (data) => bridge.call("write_terminal", { id, data }),
  };
  // The fit that follows the replay sends the view's size, as the page does.
  await view.resize(cols, rows);
  return view;
}
