// @vitest-environment jsdom
// A real emulator behind the host's write queue and output sequencer: the answers it gives to
// queries in a replayed screen (the snapshot, or a screen sent after a reset) never reach the
// program; answers to live queries do.
import { Terminal } from "@xterm/xterm";
import { describe, expect, it } from "vitest";
import { decodeOutput, OutputSequencer, SCREEN_MARK } from "./output-sequencer";
import { passTypedInput } from "./typed-input";
import { WriteQueue } from "./write-queue";

const DEVICE_ATTRIBUTES = "\x1b[c";
const ANSWER = "\x1b[?1;2c";

function frame(seq: number, text: string, screen = false): Uint8Array {
  const bytes = new TextEncoder().encode(text);
  const out = new Uint8Array(4 + (screen ? 1 : 0) + bytes.length);
  new DataView(out.buffer).setUint32(0, seq, true);
  if (screen) out[4] = SCREEN_MARK;
  out.set(bytes, screen ? 5 : 4);
  return out;
}

function host() {
  const terminal = new Terminal({ allowProposedApi: true });
  const queue = new WriteQueue(
    (data, parsed) => terminal.write(data, parsed),
    (run) => {
      const timer = setTimeout(run, 0);
      return () => clearTimeout(timer);
    },
  );
  const sequencer = new OutputSequencer({
    replay: (piece, onWritten) => queue.replay(piece, onWritten),
    live: (bytes) => queue.live(bytes),
    exited: () => {},
  });
  const sent: string[] = [];
  passTypedInput(terminal, () => queue.isReplaying, (text) => sent.push(text));
  const receive = (message: Uint8Array) => {
    const output = decodeOutput(message);
    if (output?.screen) sequencer.screen(output.seq, output.bytes);
    else if (output) sequencer.output(output.seq, output.bytes);
  };
  // Everything written so far is parsed.
  const settled = async () => {
    while (queue.isReplaying) await new Promise((resolve) => setTimeout(resolve, 1));
    await new Promise<void>((resolve) => terminal.write("", resolve));
  };
  return { terminal, sequencer, receive, sent, settled };
}

describe("answers to replayed screens", () => {
  it("holds back the answers to a snapshot's and a later screen's queries, not to live ones", async () => {
    const { terminal, sequencer, receive, sent, settled } = host();
    sequencer.apply({ data: `$ printf '\\033[c'\r\n${DEVICE_ATTRIBUTES}$ `, lastSeq: 3, running: true, exitCode: null }, () => {});
    await settled();
    expect(sent).toEqual([]);

    receive(frame(4, DEVICE_ATTRIBUTES));
    await settled();
    expect(sent).toEqual([ANSWER]);

    // A reattach: the whole screen again after a reset, the old query in it.
    receive(frame(9, `\x1bc$ printf '\\033[c'\r\n${DEVICE_ATTRIBUTES}$ more\r\n$ `, true));
    receive(frame(9, "already in the screen"));
    receive(frame(10, "typed"));
    await settled();
    expect(sent).toEqual([ANSWER]);
    const line = (y: number) => terminal.buffer.active.getLine(y)?.translateToString(true);
    expect([line(0), line(1), line(2)]).toEqual(["$ printf '\\033[c'", "$ more", "$ typed"]);

    // A screen no newer than what is shown is dropped.
    receive(frame(10, `\x1bcstale${DEVICE_ATTRIBUTES}`, true));
    await settled();
    expect(line(0)).toBe("$ printf '\\033[c'");
  });

  it("sends a paste made while a screen replays, and holds back the replay's answers", async () => {
    const { terminal, sequencer, sent, settled } = host();
    // jsdom has no media queries; the emulator only watches the pixel ratio with one.
    window.matchMedia ??= (() => ({ matches: false, addListener() {}, removeListener() {} })) as unknown as typeof window.matchMedia;
    const element = document.createElement("div");
    document.body.append(element);
    terminal.open(element);
    // A paste as the page delivers it to the emulator's text area.
    const paste = (text: string) => {
      const event = new Event("paste", { bubbles: true, cancelable: true });
      Object.assign(event, { clipboardData: { getData: () => text } });
      terminal.textarea?.dispatchEvent(event);
    };
    sequencer.apply({ data: `${DEVICE_ATTRIBUTES}$ `.repeat(3), lastSeq: 3, running: true, exitCode: null }, () => {});
    paste("echo during");
    await settled();
    paste("echo after");
    expect(sent).toEqual(["echo during", "echo after"]);
  });

  it("tells a screen frame from output by the mark after the number", () => {
    expect(decodeOutput(frame(7, "\x1bcscreen", true))).toMatchObject({ seq: 7, screen: true });
    const output = decodeOutput(frame(7, "plain"));
    expect(output?.screen).toBe(false);
    expect(new TextDecoder().decode(output?.bytes)).toBe("plain");
    expect(decodeOutput(new Uint8Array([7, 0, 0, 0]))).toMatchObject({ seq: 7, screen: false });
  });
});
