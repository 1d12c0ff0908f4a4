// Measures the front end's responsiveness while a capture records: how late a 250 ms timer fires,
// frame gaps shortly after an input or activity, and the time from a key press to the next frame.
// It uses no timer and no frame while no capture records or while the window is hidden.
import { performanceApi, type PerformanceStatus, type UiObservationInput, type UiObservationKind } from "./performance-api";

const HEARTBEAT_MS = 250;
const FLUSH_MS = 500;
const FRAME_WATCH_MS = 1000;
const LEAST_FRAME_GAP_MS = 34;
const LONGEST_MS = 300_000;
const LEAST_DELAY_MS = 50;
const WALL_CLOCK_FLOOR = 1_000_000_000_000;

export type ActivityKind = "teamNodeExpand" | "teamPan" | "botStream";

/** Where the probe reads time, schedules work and reports; the page's own facilities by default. */
export type ProbeEnvironment = {
  now(): number;
  timeOrigin: number;
  visible(): boolean;
  setTimer(run: () => void, ms: number): unknown;
  clearTimer(timer: unknown): void;
  requestFrame(run: () => void): unknown;
  cancelFrame(frame: unknown): void;
  onVisibilityChange(run: () => void): () => void;
  reportDelay(generation: number, delayMs: number): Promise<unknown>;
  reportObservations(generation: number, observations: UiObservationInput[]): Promise<unknown>;
};

export function pageEnvironment(): ProbeEnvironment {
  return {
    now: () => performance.now(),
    timeOrigin: performance.timeOrigin,
    visible: () => document.visibilityState === "visible",
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
    requestFrame: (run) => requestAnimationFrame(run),
    cancelFrame: (frame) => cancelAnimationFrame(frame as number),
    onVisibilityChange(run) {
      document.addEventListener("visibilitychange", run);
      return () => document.removeEventListener("visibilitychange", run);
    },
    reportDelay: (generation, delayMs) => performanceApi.performanceUiDelay(generation, delayMs),
    reportObservations: (generation, observations) => performanceApi.performanceUiObservations(generation, observations),
  };
}

/** One probe, bound to one capture generation. */
export class Probe {
  private stopped = false;
  private pending = new Map<UiObservationKind, { at: number; durationMs: number }>();
  private lastMark = new Map<ActivityKind, number>();
  private expected = 0;
  private timer: unknown = null;
  private frame: unknown = null;
  private lastFrame = 0;
  private watchEnd = 0;
  private keyPress: number | null = null;
  private lastFlush: number;
  private inFlight: Promise<unknown> | null = null;
  private readonly unlisten: () => void;

  constructor(
    readonly generation: number,
    private readonly env: ProbeEnvironment,
  ) {
    this.lastFlush = env.now();
    this.unlisten = env.onVisibilityChange(() => this.visibilityChanged());
    this.visibilityChanged();
  }

  private running(): boolean {
    return !this.stopped && this.env.visible();
  }

  private observe(kind: UiObservationKind, durationMs: number, at: number) {
    const old = this.pending.get(kind);
    if (!old || durationMs > old.durationMs) this.pending.set(kind, { at, durationMs });
  }

  private heartbeat = () => {
    this.timer = null;
    if (!this.running()) return;
    const now = this.env.now();
    const delay = Math.round(now - this.expected);
    if (delay >= LEAST_DELAY_MS) this.env.reportDelay(this.generation, delay).catch(() => {});
    if (this.inFlight === null && now - this.lastFlush >= FLUSH_MS) void this.flush();
    this.expected = now + HEARTBEAT_MS;
    this.timer = this.env.setTimer(this.heartbeat, HEARTBEAT_MS);
  };

  private watchFrames(at: number) {
    this.watchEnd = at + FRAME_WATCH_MS;
    if (this.frame === null) {
      this.lastFrame = at;
      this.frame = this.env.requestFrame(this.onFrame);
    }
  }

  private onFrame = () => {
    this.frame = null;
    if (!this.running()) return;
    const now = this.env.now();
    const gap = Math.round(now - this.lastFrame);
    if (gap >= LEAST_FRAME_GAP_MS) this.observe("frameGap", Math.min(gap, LONGEST_MS), now);
    if (this.keyPress !== null) {
      this.observe("inputToFrame", Math.max(1, Math.min(Math.round(now - this.keyPress), LONGEST_MS)), now);
      this.keyPress = null;
    }
    this.lastFrame = now;
    if (now < this.watchEnd) this.frame = this.env.requestFrame(this.onFrame);
  };

  input(timestamp: number) {
    if (!this.running()) return;
    const now = this.env.now();
    const time = timestamp > WALL_CLOCK_FLOOR ? timestamp - this.env.timeOrigin : timestamp;
    const pressed = time > 0 && time <= now && now - time <= LONGEST_MS ? time : now;
    this.keyPress = this.keyPress === null ? pressed : Math.min(this.keyPress, pressed);
    this.watchFrames(now);
  }

  activity(kind: ActivityKind) {
    if (!this.running()) return;
    const now = this.env.now();
    const last = this.lastMark.get(kind);
    if (last === undefined || now - last >= FLUSH_MS) {
      this.observe(kind, 0, now);
      this.lastMark.set(kind, now);
    }
    this.watchFrames(now);
  }

  async flush(): Promise<void> {
    while (this.inFlight !== null) await this.inFlight;
    if (this.stopped || this.pending.size === 0) return;
    const now = this.env.now();
    const entries: UiObservationInput[] = [];
    for (const [kind, { at, durationMs }] of this.pending) {
      const ageMs = Math.round(Math.max(0, now - at));
      if (ageMs <= LONGEST_MS) entries.push({ kind, durationMs, ageMs });
    }
    this.pending.clear();
    this.lastFlush = now;
    if (entries.length === 0) return;
    const report = this.env.reportObservations(this.generation, entries).catch(() => {});
    this.inFlight = report;
    await report;
    this.inFlight = null;
  }

  private cancelWork() {
    if (this.timer !== null) this.env.clearTimer(this.timer);
    if (this.frame !== null) this.env.cancelFrame(this.frame);
    this.timer = null;
    this.frame = null;
    this.keyPress = null;
  }

  private visibilityChanged() {
    this.cancelWork();
    if (!this.running()) return;
    this.expected = this.env.now() + HEARTBEAT_MS;
    this.timer = this.env.setTimer(this.heartbeat, HEARTBEAT_MS);
  }

  stop() {
    this.stopped = true;
    this.cancelWork();
    this.pending.clear();
    this.unlisten();
  }
}

let probe: Probe | null = null;
let environment: () => ProbeEnvironment = pageEnvironment;

/** Replaces where new probes read time and report (tests). */
export function setProbeEnvironment(make: () => ProbeEnvironment) {
  environment = make;
}

/** Keeps the running probe for the same active generation; otherwise replaces or ends it. */
export function configure(status: PerformanceStatus) {
  if (status.active && probe?.generation === status.generation) return;
  probe?.stop();
  probe = status.active ? new Probe(status.generation, environment()) : null;
}

export function input(timestamp: number) {
  probe?.input(timestamp);
}

export function activity(kind: ActivityKind) {
  probe?.activity(kind);
}

export function flush(): Promise<void> {
  return probe ? probe.flush() : Promise.resolve();
}
