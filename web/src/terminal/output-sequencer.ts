// Orders a session's output around its saved screen: output and exits that arrive before the
// snapshot wait for it; output already contained in the snapshot is dropped by its sequence number;
// a later screen (sent after a reset: a reattach or a dropped backlog) is replayed like the
// snapshot, not written as live output; the exit line is written once.
export const REPLAY_PIECE_UNITS = 65536;

/** The snapshot text in pieces of at most `size` UTF-16 units, never ending between a surrogate pair. */
export function replayPieces(text: string, size = REPLAY_PIECE_UNITS): string[] {
  const pieces: string[] = [];
  let at = 0;
  while (at < text.length) {
    let end = Math.min(at + size, text.length);
    if (end < text.length) {
      const last = text.charCodeAt(end - 1);
      if (last >= 0xd800 && last <= 0xdbff && end - 1 > at) end -= 1;
    }
    pieces.push(text.slice(at, end));
    at = end;
  }
  return pieces;
}

/** The line written under a session's last output when its process ended, or when the terminal
 * process went away and took it along. */
export function exitLine(exitCode: number | null, processLost = false): string {
  const text = processLost ? "the terminal process ended" : `process exited${exitCode === null ? "" : ` with code ${exitCode}`}`;
  return `\r\n\x1b[2m[${text}]\x1b[0m\r\n`;
}

/** The byte after the sequence number that marks a whole screen; output is UTF-8, which never holds it. */
export const SCREEN_MARK = 0xff;
/** The byte after the sequence number that marks the text of a write that failed after it was taken. */
export const INPUT_FAILURE_MARK = 0xfe;

export type OutputMessage = { seq: number; bytes: Uint8Array; screen: boolean; inputFailure: boolean };

/** One output message: 4-byte little-endian sequence number, then the bytes; shorter ones are null.
 * A screen (the whole screen after a reset, in place of what was shown) has the screen mark between
 * them, a failed write's text the input failure mark. */
export function decodeOutput(message: ArrayBuffer | Uint8Array): OutputMessage | null {
  const bytes = message instanceof Uint8Array ? message : new Uint8Array(message);
  if (bytes.length < 4) return null;
  const seq = new DataView(bytes.buffer, bytes.byteOffset, 4).getUint32(0, true);
  const screen = bytes.length > 4 && bytes[4] === SCREEN_MARK;
  const inputFailure = bytes.length > 4 && bytes[4] === INPUT_FAILURE_MARK;
  return { seq, bytes: bytes.subarray(screen || inputFailure ? 5 : 4), screen, inputFailure };
}

export type Snapshot = { data: string; lastSeq: number; running: boolean; exitCode: number | null };

export type SequencerSink = {
  replay(piece: string, onWritten?: () => void): void;
  live(bytes: Uint8Array | string): void;
  exited(exitCode: number | null): void;
};

type Pending =
  | { kind: "output"; seq: number; bytes: Uint8Array }
  | { kind: "screen"; seq: number; bytes: Uint8Array }
  | { kind: "exit"; exitCode: number | null; processLost: boolean };

export class OutputSequencer {
  private lastSeq = 0;
  private attached = false;
  private exitDelivered = false;
  private queue: Pending[] = [];

  constructor(private readonly sink: SequencerSink) {}

  get isAttached(): boolean {
    return this.attached;
  }

  output(seq: number, bytes: Uint8Array): void {
    if (!this.attached) this.queue.push({ kind: "output", seq, bytes });
    else this.deliverOutput(seq, bytes);
  }

  /** A whole screen up to output `seq`, in place of what was shown; it begins with its own reset. */
  screen(seq: number, bytes: Uint8Array): void {
    if (!this.attached) this.queue.push({ kind: "screen", seq, bytes });
    else this.deliverScreen(seq, bytes);
  }

  exit(exitCode: number | null, processLost = false): void {
    if (!this.attached) this.queue.push({ kind: "exit", exitCode, processLost });
    else this.deliverExit(exitCode, processLost);
  }

  /** Applies the snapshot once; `onReplayed` runs when its last piece is written. */
  apply(snapshot: Snapshot, onReplayed: () => void): void {
    if (this.attached) return;
    const pieces = replayPieces(snapshot.data);
    if (pieces.length === 0) onReplayed();
    pieces.forEach((piece, i) => this.sink.replay(piece, i === pieces.length - 1 ? onReplayed : undefined));
    this.lastSeq = snapshot.lastSeq;
    this.attached = true;
    const queued = this.queue;
    this.queue = [];
    for (const event of queued) {
      if (event.kind === "output") this.deliverOutput(event.seq, event.bytes);
      else if (event.kind === "screen") this.deliverScreen(event.seq, event.bytes);
      else this.deliverExit(event.exitCode, event.processLost);
    }
    if (!snapshot.running) this.deliverExit(snapshot.exitCode);
  }

  private deliverOutput(seq: number, bytes: Uint8Array): void {
    if (seq <= this.lastSeq) return;
    this.lastSeq = seq;
    this.sink.live(bytes);
  }

  /** Replayed, so that the emulator's answers to the old queries in it never reach the program; a
   * screen no newer than what is shown is dropped. */
  private deliverScreen(seq: number, bytes: Uint8Array): void {
    if (seq <= this.lastSeq || this.exitDelivered) return;
    this.lastSeq = seq;
    for (const piece of replayPieces(new TextDecoder().decode(bytes))) this.sink.replay(piece);
  }

  private deliverExit(exitCode: number | null, processLost = false): void {
    if (this.exitDelivered) return;
    this.exitDelivered = true;
    this.sink.live(exitLine(exitCode, processLost));
    this.sink.exited(exitCode);
  }
}
