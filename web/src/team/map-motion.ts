// How the map moves: cards glide to new places easing out, the camera eases in and out, and
// neither moves gradually under a reduced-motion preference.
import type { Camera, Point } from "./team-layout";

/** A card's glide to its new place. */
export const MOVE_MS = 180;
/** An automatic camera move. */
export const CAMERA_MS = 280;

export const easeOutCubic = (t: number) => 1 - (1 - t) ** 3;
export const easeInOutCubic = (t: number) => (t < 0.5 ? 4 * t ** 3 : 1 - (-2 * t + 2) ** 3 / 2);

/** The share of a motion of `duration` ms begun at `start` that is done at `now`, within 0 and 1. */
export const progressAt = (start: number, now: number, duration: number) => Math.min(1, Math.max(0, (now - start) / duration));

const mix = (a: number, b: number, p: number) => a + (b - a) * p;

/**
 * Where every node is drawn at eased progress `p` of a glide from `from` to `to`: nodes new to the
 * map and the `still` one (the dragged card) stand at their targets.
 */
export function glideStep(from: ReadonlyMap<string, Point>, to: ReadonlyMap<string, Point>, p: number, still: string | null): Map<string, Point> {
  const drawn = new Map<string, Point>();
  for (const [key, target] of to) {
    const start = from.get(key);
    drawn.set(key, start === undefined || key === still ? target : { x: mix(start.x, target.x, p), y: mix(start.y, target.y, p) });
  }
  return drawn;
}

export const cameraStep = (from: Camera, to: Camera, p: number): Camera => ({
  zoom: mix(from.zoom, to.zoom, p),
  x: mix(from.x, to.x, p),
  y: mix(from.y, to.y, p),
});

/** Whether two sets of targets agree for every node but `ignore`. */
export function sameTargets(a: ReadonlyMap<string, Point>, b: ReadonlyMap<string, Point>, ignore: string | null): boolean {
  if (a.size !== b.size) return false;
  for (const [key, at] of b) {
    if (key === ignore) continue;
    const other = a.get(key);
    if (other === undefined || other.x !== at.x || other.y !== at.y) return false;
  }
  return true;
}

export const prefersReducedMotion = () =>
  typeof window !== "undefined" && typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
