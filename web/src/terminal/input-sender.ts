// A key the back end takes as an interrupt only when it comes as a write of its own.
const isInterruptKey = (data: string) => data === "\x03" || data === "\x04";

// Keys and pastes of one session, in order: the bridge keeps no order between separate calls, so
// one write is in flight at a time and whatever is typed meanwhile follows as the next write.
// Ctrl+C and Ctrl+D are never joined to other keys.
export class InputSender {
  private queued: string[] = [];
  private inFlight = false;
  private failing = false;

  /** `failed` hears the first write that fails after one that went through (or the first of all). */
  constructor(
    private readonly send: (data: string) => Promise<unknown>,
    private readonly failed: (error: unknown) => void = () => {},
  ) {}

  /** A write that went through but failed where it was carried out (its run of failures is told
   * once there): said unless a run of failed writes is being said already. */
  refused(error: unknown): void {
    if (!this.failing) this.failed(error);
  }

  write(data: string): void {
    if (!data) return;
    const last = this.queued.length - 1;
    if (last >= 0 && !isInterruptKey(data) && !isInterruptKey(this.queued[last])) {
      this.queued[last] += data;
    } else {
      this.queued.push(data);
    }
    void this.pump();
  }

  private async pump(): Promise<void> {
    if (this.inFlight) return;
    for (let data = this.queued.shift(); data !== undefined; data = this.queued.shift()) {
      this.inFlight = true;
      try {
        await this.send(data);
        this.failing = false;
      } catch (error) {
        // The next keys still go; a run of failures is said once.
        if (!this.failing) this.failed(error);
        this.failing = true;
      }
      this.inFlight = false;
    }
  }
}
