// The terminal view's ordering parts without an emulator: replay pieces, the output sequencer, the
// write queue, the resize sender, the frame scheduler, the GPU budget and the theme.
import { describe, expect, it } from "vitest";
import { FrameScheduler } from "./frame-scheduler";
import { GpuBudget, type GpuHolder } from "./gpu-budget";
import { InputSender } from "./input-sender";
import { decodeOutput, exitLine, OutputSequencer, replayPieces } from "./output-sequencer";
import { ResizeSender, type TerminalSize } from "./resize-sender";
import { isLightColor, terminalTheme } from "./terminal-theme";
import { WriteQueue } from "./write-queue";

const text = (bytes: Uint8Array | string) => (typeof bytes === "string" ? bytes : new TextDecoder().decode(bytes));
const out = (s: string) => new TextEncoder().encode(s);

function recordingSequencer() {
  const writes: string[] = [];
  const exits: (number | null)[] = [];
  const sequencer = new OutputSequencer({
    replay: (piece, onWritten) => {
      writes.push(`replay:${piece}`);
      onWritten?.();
    },
    live: (bytes) => writes.push(text(bytes)),
    exited: (code) => exits.push(code),
  });
  return { sequencer, writes, exits };
}

describe("replay pieces", () => {
  it.each([
    { name: "empty", input: "", size: 4, pieces: [] as string[] },
    { name: "exact pieces", input: "abcdefgh", size: 4, pieces: ["abcd", "efgh"] },
    { name: "a pair across the boundary moves whole", input: "abc\u{1F600}d", size: 4, pieces: ["abc", "\u{1F600}d"] },
  ])("$name", ({ input, size, pieces }) => {
    expect(replayPieces(input, size)).toEqual(pieces);
    expect(replayPieces(input, size).join("")).toBe(input);
  });
});

describe("output sequencer", () => {
  it("writes only output newer than the snapshot, after the replay", () => {
    const { sequencer, writes } = recordingSequencer();
    sequencer.output(5, out("five"));
    sequencer.output(6, out("six"));
    let replayed = false;
    sequencer.apply({ data: "screen", lastSeq: 5, running: true, exitCode: null }, () => (replayed = true));
    sequencer.output(6, out("six again"));
    sequencer.output(7, out("seven"));
    expect(replayed).toBe(true);
    expect(writes).toEqual(["replay:screen", "six", "seven"]);
  });

  it("marks an empty snapshot replayed at once", () => {
    const { sequencer, writes } = recordingSequencer();
    let replayed = false;
    sequencer.apply({ data: "", lastSeq: 0, running: true, exitCode: null }, () => (replayed = true));
    expect(replayed).toBe(true);
    expect(writes).toEqual([]);
  });

  it.each([
    { code: 1, line: "[process exited with code 1]" },
    { code: null, line: "[process exited]" },
  ])("writes the exit line of a stopped session once (code $code)", ({ code, line }) => {
    const { sequencer, writes, exits } = recordingSequencer();
    sequencer.apply({ data: "", lastSeq: 0, running: false, exitCode: code }, () => {});
    sequencer.exit(code);
    expect(exits).toEqual([code]);
    expect(writes).toEqual([exitLine(code)]);
    expect(exitLine(code)).toBe(`\r\n\x1b[2m${line}\x1b[0m\r\n`);
  });

  it("says so when the terminal process went away with the session, also when that came before the snapshot", () => {
    for (const early of [false, true]) {
      const { sequencer, writes, exits } = recordingSequencer();
      if (early) sequencer.exit(null, true);
      sequencer.apply({ data: "", lastSeq: 0, running: true, exitCode: null }, () => {});
      if (!early) sequencer.exit(null, true);
      expect(exits).toEqual([null]);
      expect(writes).toEqual(["\r\n\x1b[2m[the terminal process ended]\x1b[0m\r\n"]);
    }
  });

  it("decodes the sequence number and the frame's kind, and ignores short messages", () => {
    const cases = [
      { bytes: [1, 0, 0, 0, 0x6f, 0x6b], screen: false, inputFailure: false },
      { bytes: [1, 0, 0, 0, 0xff, 0x6f, 0x6b], screen: true, inputFailure: false },
      { bytes: [1, 0, 0, 0, 0xfe, 0x6f, 0x6b], screen: false, inputFailure: true },
    ];
    for (const c of cases) {
      const decoded = decodeOutput(new Uint8Array(c.bytes).buffer);
      expect(decoded?.seq).toBe(1);
      expect(text(decoded?.bytes ?? "")).toBe("ok");
      expect({ screen: decoded?.screen, inputFailure: decoded?.inputFailure }).toEqual({ screen: c.screen, inputFailure: c.inputFailure });
    }
    expect(decodeOutput(new Uint8Array([1, 0, 0]))).toBeNull();
  });
});

describe("write queue", () => {
  it("writes replay pieces one frame each, after the previous is parsed, with live output behind", () => {
    const written: string[] = [];
    const parsed: (() => void)[] = [];
    const frames: (() => void)[] = [];
    const queue = new WriteQueue(
      (data, done) => {
        written.push(text(data));
        if (done) parsed.push(done);
      },
      (run) => {
        frames.push(run);
        return () => frames.splice(frames.indexOf(run), 1);
      },
    );
    queue.replay("one");
    queue.replay("two");
    queue.live("live");
    expect(written).toEqual([]);
    frames.shift()?.();
    expect(written).toEqual(["one"]);
    expect(frames).toHaveLength(0); // the next piece waits for the parser
    parsed.shift()?.();
    frames.shift()?.();
    parsed.shift()?.();
    expect(written).toEqual(["one", "two", "live"]);
    queue.live("direct");
    expect(written.at(-1)).toBe("direct");
    queue.replay("dropped");
    queue.clear();
    expect(frames).toHaveLength(0);
  });
});

describe("resize sender", () => {
  it("sends the first and the newest size, skips repeats until forgotten, retries after a failure", async () => {
    const sent: TerminalSize[] = [];
    let release: (ok: boolean) => void = () => {};
    const sender = new ResizeSender((size) => {
      sent.push(size);
      return new Promise((resolve) => (release = resolve));
    });
    sender.request({ cols: 80, rows: 24 });
    sender.request({ cols: 100, rows: 30 });
    sender.request({ cols: 120, rows: 40 });
    sender.request({ cols: 0, rows: 40 });
    release(true);
    await Promise.resolve();
    await Promise.resolve();
    release(true);
    await new Promise((r) => setTimeout(r, 0));
    expect(sent).toEqual([{ cols: 80, rows: 24 }, { cols: 120, rows: 40 }]);

    sender.request({ cols: 120, rows: 40 });
    expect(sent).toHaveLength(2);
    sender.forget();
    sender.request({ cols: 120, rows: 40 });
    expect(sent).toHaveLength(3);
    release(false);
    await new Promise((r) => setTimeout(r, 0));
    sender.request({ cols: 120, rows: 40 });
    expect(sent).toHaveLength(4);
  });
});

describe("frame scheduler", () => {
  it("runs one ready task per frame, input first, then the first inserted of equal rank", () => {
    const frames: (() => void)[] = [];
    const scheduler = new FrameScheduler((cb) => frames.push(cb));
    const ran: string[] = [];
    let revealReady = false;
    scheduler.add(() => ran.push("background"), () => true, "background");
    scheduler.add(() => ran.push("reveal"), () => revealReady, "reveal");
    scheduler.add(() => ran.push("input"), () => true, "input");
    const cancel = scheduler.add(() => ran.push("cancelled"), () => true, "input");
    cancel();
    expect(frames).toHaveLength(1);
    frames.shift()?.();
    revealReady = true;
    frames.shift()?.();
    frames.shift()?.();
    expect(ran).toEqual(["input", "reveal", "background"]);
    expect(frames).toHaveLength(0);
  });
});

describe("GPU budget", () => {
  const holder = (seenAt: number, visible = false) => {
    const h = { revoked: false, visible: () => visible, seenAt: () => seenAt, revoke: () => (h.revoked = true) };
    return h as GpuHolder & { revoked: boolean };
  };

  it("gives a seventh view the slot of the least recently seen hidden one, never of a more recent one", () => {
    const budget = new GpuBudget(6);
    const holders = [holder(10), holder(5), holder(30, true), holder(40), holder(50), holder(60)];
    for (const h of holders) expect(budget.claim(h)).toBe(true);
    expect(budget.claim(holder(4))).toBe(false);
    const seventh = holder(100, true);
    expect(budget.claim(seventh)).toBe(true);
    expect(holders.map((h) => h.revoked)).toEqual([false, true, false, false, false, false]);
    expect(budget.size).toBe(6);
    expect(budget.claim(seventh)).toBe(true);
  });
});

describe("theme", () => {
  it("takes the background from the scheme and the text colours from the text scheme", () => {
    const theme = terminalTheme({ colorScheme: "light", textColorScheme: "dracula" });
    expect(theme).toMatchObject({ background: "#fafafa", foreground: "#f8f8f2", cursor: "#f8f8f2", red: "#ff5555", brightWhite: "#ffffff" });
    expect(theme.scrollbarSliderBackground).toBe("rgba(0, 0, 0, 0.18)");
    expect(terminalTheme({ colorScheme: "default", textColorScheme: null }).scrollbarSliderBackground).toBe("rgba(255, 255, 255, 0.1)");
    expect([isLightColor("#fafafa"), isLightColor("#0a0a0a"), isLightColor("#808080")]).toEqual([true, false, true]);
  });
});

describe("input sender", () => {
  it("keeps keys in order: one write in flight, the keys typed meanwhile joined into the next", async () => {
    const sent: string[] = [];
    const answers: ((ok: boolean) => void)[] = [];
    const input = new InputSender((data) => {
      sent.push(data);
      return new Promise<boolean>((resolve, reject) => answers.push((ok) => (ok ? resolve(true) : reject(new Error("gone")))));
    });
    for (const key of "ls -la") input.write(key);
    expect(sent).toEqual(["l"]);
    answers.shift()?.(false);
    await new Promise((r) => setTimeout(r, 0));
    expect(sent).toEqual(["l", "s -la"]);
    answers.shift()?.(true);
    await new Promise((r) => setTimeout(r, 0));
    input.write("\r");
    expect(sent).toEqual(["l", "s -la", "\r"]);
  });

  it("sends each Ctrl+C and Ctrl+D typed meanwhile as a write of its own, in order", async () => {
    const sent: string[] = [];
    const answers: (() => void)[] = [];
    const input = new InputSender((data) => {
      sent.push(data);
      return new Promise<void>((resolve) => answers.push(resolve));
    });
    const settle = () => new Promise((r) => setTimeout(r, 0));
    for (const key of ["a", "b", "\x03", "\x03", "c", "d", "\x04", "\x03x"]) input.write(key);
    while (answers.length > 0) {
      answers.shift()?.();
      await settle();
    }
    expect(sent).toEqual(["a", "b", "\x03", "\x03", "cd", "\x04", "\x03x"]);
  });

  it("says a write that fails, once for a run of failures, and still sends the next keys", async () => {
    const sent: string[] = [];
    const said: string[] = [];
    let failing = true;
    const input = new InputSender(
      (data) => {
        sent.push(data);
        return failing ? Promise.reject(new Error(`lost ${data}`)) : Promise.resolve(null);
      },
      (error) => said.push((error as Error).message),
    );
    const settle = () => new Promise((r) => setTimeout(r, 0));
    for (const key of ["a", "b", "c"]) {
      input.write(key);
      await settle();
    }
    failing = false;
    input.write("d");
    await settle();
    failing = true;
    input.write("e");
    await settle();
    expect(sent).toEqual(["a", "b", "c", "d", "e"]);
    expect(said).toEqual(["lost a", "lost e"]);
  });

  it("says a write refused after it went through, unless a run of failed writes is being said", async () => {
    const said: string[] = [];
    let failing = false;
    const input = new InputSender(
      () => (failing ? Promise.reject(new Error("link gone")) : Promise.resolve(null)),
      (error) => said.push(error instanceof Error ? error.message : String(error)),
    );
    const settle = () => new Promise((r) => setTimeout(r, 0));
    input.write("a");
    await settle();
    input.refused("no session s1");
    failing = true;
    input.write("b");
    await settle();
    input.refused("no session s1");
    expect(said).toEqual(["no session s1", "link gone"]);
  });
});
