// Sends terminal sizes: the newest request replaces one not yet sent, one send at a time, and a
// size equal to the last one sent successfully is skipped.
export type TerminalSize = { cols: number; rows: number };

export class ResizeSender {
  private lastSent: TerminalSize | null = null;
  private wanted: TerminalSize | null = null;
  private inFlight = false;

  constructor(private readonly send: (size: TerminalSize) => Promise<boolean>) {}

  request(size: TerminalSize): void {
    if (size.cols <= 0 || size.rows <= 0) return;
    this.wanted = size;
    void this.pump();
  }

  /** The next size is sent even when it equals the last one. */
  forget(): void {
    this.lastSent = null;
  }

  /** Whether any size was sent successfully. */
  get hasSent(): boolean {
    return this.lastSent !== null;
  }

  private async pump(): Promise<void> {
    if (this.inFlight) return;
    while (this.wanted) {
      const size = this.wanted;
      this.wanted = null;
      if (this.lastSent && this.lastSent.cols === size.cols && this.lastSent.rows === size.rows) continue;
      this.inFlight = true;
      let ok = false;
      try {
        ok = await this.send(size);
      } catch {
        ok = false;
      }
      this.inFlight = false;
      if (ok) this.lastSent = size;
    }
  }
}
