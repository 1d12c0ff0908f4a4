// Whether the team map's camera stands still. Terminal views on the map wait for it before they
// fit, replay or take a GPU renderer, so a moving camera does not pay for work it leaves behind.
export type CameraPosition = { x: number; y: number; zoom: number };

export type SettleClock = {
  now(): number;
  setTimer(run: () => void, ms: number): unknown;
  clearTimer(timer: unknown): void;
};

/** How long the camera must stand still to count as settled. */
export const SETTLE_MS = 100;

const pageClock: SettleClock = {
  now: () => performance.now(),
  setTimer: (run, ms) => setTimeout(run, ms),
  clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
};

export class SettleTracker {
  private last: CameraPosition | null = null;
  private movedAt: number | null = null;
  private timer: unknown = null;

  /** `onSettled` runs once the camera has stood still long enough after a move. */
  constructor(
    private readonly onSettled: () => void,
    private readonly clock: SettleClock = pageClock,
  ) {}

  /** Records where the camera is; a change from the previous position starts the wait anew. */
  camera(position: CameraPosition): void {
    const last = this.last;
    this.last = { ...position };
    if (last === null || (last.x === position.x && last.y === position.y && last.zoom === position.zoom)) return;
    this.movedAt = this.clock.now();
    this.wait(SETTLE_MS);
  }

  settled(): boolean {
    return this.movedAt === null || this.clock.now() - this.movedAt >= SETTLE_MS;
  }

  /** Counts the camera as settled at once. */
  reset(): void {
    const waiting = !this.settled();
    this.movedAt = null;
    this.stopTimer();
    if (waiting) this.onSettled();
  }

  dispose(): void {
    this.stopTimer();
  }

  private wait(ms: number): void {
    this.stopTimer();
    this.timer = this.clock.setTimer(() => {
      this.timer = null;
      if (this.movedAt === null) return;
      const left = SETTLE_MS - (this.clock.now() - this.movedAt);
      // A timer that fires early waits for the rest.
      if (left > 0) this.wait(left);
      else this.onSettled();
    }, ms);
  }

  private stopTimer(): void {
    if (this.timer !== null) this.clock.clearTimer(this.timer);
    this.timer = null;
  }
}
