// Keys and pastes of one session, in order: the bridge keeps no order between separate calls, so
// one write is in flight at a time and whatever is typed meanwhile follows as the next write.
export class InputSender {
  private queued = "";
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
    this.queued += data;
    void this.pump();
  }

  private async pump(): Promise<void> {
    if (this.inFlight) return;
    while (this.queued) {
      const data = this.queued;
      this.queued = "";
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
