// The ordering rules of a remote shell's traffic: typed input goes in writes of bounded size, one
// at a time and in order; acknowledgements of output go one at a time and always catch up to the
// highest sequence number written.

/** A write carries at most this many UTF-8 bytes. */
export const WRITE_LIMIT_BYTES = 65_536;
/** Up to this many characters always fit in one write (each takes at most three bytes). */
const SAFE_CHARACTERS = Math.floor(WRITE_LIMIT_BYTES / 3);

const encoder = new TextEncoder();

/** The first write of `pending`: all of it when short enough, else as much as fits in the limit. */
export function nextWriteChunk(pending: string): string {
  if (pending.length <= SAFE_CHARACTERS) return pending;
  let bytes = 0;
  let end = 0;
  for (const character of pending) {
    const size = encoder.encode(character).length;
    if (bytes + size > WRITE_LIMIT_BYTES) break;
    bytes += size;
    end += character.length;
  }
  return pending.slice(0, end);
}

/** Sends typed input in order; a failed write stops the pump and reports the error. */
export class ShellInput {
  private pending = "";
  private sending = false;

  constructor(
    private readonly send: (data: string) => Promise<void>,
    private readonly failed: (error: unknown) => void,
  ) {}

  write(data: string): void {
    this.pending += data;
    void this.pump();
  }

  private async pump(): Promise<void> {
    if (this.sending) return;
    this.sending = true;
    try {
      while (this.pending) {
        const chunk = nextWriteChunk(this.pending);
        this.pending = this.pending.slice(chunk.length);
        await this.send(chunk);
      }
    } catch (error) {
      this.pending = "";
      this.failed(error);
    } finally {
      this.sending = false;
    }
  }
}

/** Acknowledges the highest sequence number seen, one call at a time. */
export class ShellAcks {
  private wanted = 0;
  private sent = 0;
  private sending = false;

  constructor(
    private readonly send: (seq: number) => Promise<void>,
    private readonly failed: (error: unknown) => void,
  ) {}

  written(seq: number): void {
    if (seq > this.wanted) this.wanted = seq;
    void this.pump();
  }

  private async pump(): Promise<void> {
    if (this.sending) return;
    this.sending = true;
    try {
      while (this.wanted > this.sent) {
        const seq = this.wanted;
        await this.send(seq);
        this.sent = seq;
      }
    } catch (error) {
      this.failed(error);
    } finally {
      this.sending = false;
    }
  }
}

/** What a shell's end means: `null` for a normal end, else the failure sentence. */
export function exitFailure(code: number | null | undefined, closedByUser: boolean): string | null {
  if (closedByUser || code === 0) return null;
  if (code === null || code === undefined) return "The SSH transport ended. Check the terminal output before reconnecting.";
  return `The SSH transport exited with code ${code}. Check the terminal output before reconnecting.`;
}

/** The bytes of a data message: base-64 text or a list of byte values. */
export function outputBytes(bytes: unknown): Uint8Array {
  if (bytes instanceof Uint8Array) return bytes;
  if (Array.isArray(bytes)) return Uint8Array.from(bytes as number[]);
  if (typeof bytes === "string") {
    const text = atob(bytes);
    const out = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i += 1) out[i] = text.charCodeAt(i);
    return out;
  }
  return new Uint8Array();
}
