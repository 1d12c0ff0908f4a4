// Keys and pastes of one session, in order: the bridge keeps no order between separate calls, so
// one write is in flight at a time and whatever is typed meanwhile follows as the next write.
export class InputSender {
  private queued = "";
  private inFlight = false;

  constructor(private readonly send: (data: string) => Promise<unknown>) {}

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
      } catch {
        // A failed write is not reported; the next keys still go.
      }
      this.inFlight = false;
    }
  }
}
