// The camera's automatic moves and what waits for them: a move glides over CAMERA_MS unless motion
// is reduced or the glide would not show, the user's own moves stop it, and what takes the keyboard
// focus during a glide is brought into view once the glide ends, not by stopping it half-way.
import { CAMERA_MS, cameraStep, easeInOutCubic, prefersReducedMotion, progressAt } from "./map-motion";
import type { Camera } from "./team-layout";

/** The animation frames a glide is drawn in. */
export type Frames = {
  request(step: (now: number) => void): number;
  cancel(id: number): void;
  now(): number;
};

const pageFrames: Frames = {
  request: (step) => requestAnimationFrame(step),
  cancel: (id) => cancelAnimationFrame(id),
  now: () => performance.now(),
};

/** Whether the camera at `to` draws the map otherwise than at `from`: half a pixel's pan or more, or another zoom. */
export const cameraShows = (from: Camera, to: Camera) =>
  Math.abs(to.x - from.x) >= 0.5 || Math.abs(to.y - from.y) >= 0.5 || Math.abs(to.zoom - from.zoom) > 1e-6;

export class CameraMotion<T> {
  private frame = 0;
  private waiting: T | null = null;

  constructor(
    private readonly camera: { get(): Camera; set(next: Camera): void },
    /** Brings what took the focus into view. */
    private readonly reveal: (target: T) => void,
    private readonly hasFocus: (target: T) => boolean,
    private readonly frames: Frames = pageFrames,
  ) {}

  get gliding(): boolean {
    return this.frame !== 0;
  }

  /** Stops a glide under way (focus mode, a resize grip): what waited for it is let go. */
  stop(): void {
    this.waiting = null;
    this.cancel();
  }

  private cancel(): void {
    this.frames.cancel(this.frame);
    this.frame = 0;
  }

  /** An automatic move to `target`: at once when not animated or under reduced motion, else a glide. */
  move(target: Camera, animate: boolean): void {
    const stopped = this.gliding;
    this.cancel();
    const from = this.camera.get();
    if (!animate || prefersReducedMotion()) {
      // A jump that takes over from a glide (a fit, a search pick) decides where the camera is:
      // what waited for the glide is let go, not brought into view by some later glide.
      this.waiting = null;
      this.camera.set(target);
      return;
    }
    // A glide that would not show (a target that differs by a rounding) would still hold back what
    // takes the focus for its whole length: the camera is where it goes, and the glide it stopped ends.
    if (!cameraShows(from, target)) {
      this.camera.set(target);
      if (stopped) this.ended();
      return;
    }
    const start = this.frames.now();
    const step = (now: number) => {
      const p = progressAt(start, now, CAMERA_MS);
      this.camera.set(cameraStep(from, target, easeInOutCubic(p)));
      this.frame = p < 1 ? this.frames.request(step) : 0;
      if (this.frame === 0) this.ended();
    };
    this.frame = this.frames.request(step);
  }

  /** The user's own move stops a glide; what waited for it is no longer brought into view. */
  user(next: Camera): void {
    this.stop();
    this.camera.set(next);
  }

  /** Whether `target`, which just took the focus, waits for the glide under way; else the caller brings it into view now. */
  waitFor(target: T): boolean {
    if (!this.gliding) return false;
    this.waiting = target;
    return true;
  }

  private ended(): void {
    const waiting = this.waiting;
    this.waiting = null;
    if (waiting !== null && this.hasFocus(waiting)) this.reveal(waiting);
  }
}
