// Writes into one emulator in order: the saved screen's pieces one per scheduled frame, each after
// the emulator parsed the one before, and live output behind them; live output with nothing ahead
// of it goes straight in.
export type EmulatorWrite = (data: string | Uint8Array, parsed?: () => void) => void;
/** Runs the callback on a coming frame; answers a function that cancels it. */
export type ScheduleFrame = (run: () => void) => () => void;

type Item = { replay: true; data: string; onWritten?: () => void } | { replay: false; data: string | Uint8Array };

export class WriteQueue {
  private items: Item[] = [];
  private replaying = false;
  private cancelScheduled: (() => void) | null = null;

  constructor(
    private readonly write: EmulatorWrite,
    private readonly schedule: ScheduleFrame,
  ) {}

  /** A replay piece is scheduled or being parsed. */
  get isReplaying(): boolean {
    return this.replaying;
  }

  replay(data: string, onWritten?: () => void): void {
    this.items.push({ replay: true, data, onWritten });
    this.pump();
  }

  live(data: string | Uint8Array): void {
    if (!this.replaying && this.items.length === 0) {
      this.write(data);
      return;
    }
    this.items.push({ replay: false, data });
  }

  clear(): void {
    this.items = [];
    this.cancelScheduled?.();
    this.cancelScheduled = null;
    this.replaying = false;
  }

  private pump(): void {
    while (!this.replaying && this.items.length > 0) {
      const item = this.items.shift() as Item;
      if (!item.replay) {
        this.write(item.data);
        continue;
      }
      this.replaying = true;
      this.cancelScheduled = this.schedule(() => {
        this.cancelScheduled = null;
        this.write(item.data, () => {
          if (!this.replaying) return; // cleared meanwhile
          this.replaying = false;
          item.onWritten?.();
          this.pump();
        });
      });
    }
  }
}
