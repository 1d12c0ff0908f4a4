// Reveals streaming reply text at a steady pace: at most one step per frame and every 32 ms, each
// of at least 24 characters and a quarter of what remains, never splitting a grapheme, and taking
// the bot's own blocks whole so that an interface appears at once.
import { useEffect, useRef, useState } from "react";
import { charCount } from "../../lib/characters";
import { readRevealed, releaseStream, writeRevealed } from "./paced-cache";
import type { FenceSpan } from "./reply-split";

const STEP_MS = 32;
const segmenter = new Intl.Segmenter(undefined, { granularity: "grapheme" });

/** The longest common prefix of two texts, shortened to a grapheme boundary of `b`. */
export function commonPrefix(a: string, b: string): string {
  let n = 0;
  while (n < a.length && n < b.length && a[n] === b[n]) n++;
  let end = 0;
  for (const { index, segment } of segmenter.segment(b)) {
    if (index + segment.length > n) break;
    end = index + segment.length;
  }
  return b.slice(0, end);
}

/** The step's size in characters (code points), from the revealed and target lengths in characters. */
export const stepSize = (revealed: number, target: number) => Math.min(1024, Math.max(24, Math.ceil((target - revealed) / 4)));

/** One step of the reveal from `revealed` toward `target`. */
export function advance(revealed: string, target: string, spans: FenceSpan[]): string {
  if (!target.startsWith(revealed)) return commonPrefix(revealed, target);
  const step = stepSize(0, charCount(target.slice(revealed.length)));
  let pos = revealed.length;
  let taken = 0;
  while (pos < target.length && taken < step) {
    const inside = spans.find((span) => span.start <= pos && pos < span.end);
    if (inside) {
      taken += charCount(target.slice(pos, inside.end));
      pos = inside.end;
      continue;
    }
    const limit = spans.reduce((min, span) => (span.start > pos && span.start < min ? span.start : min), target.length);
    const base = pos;
    for (const { index, segment } of segmenter.segment(target.slice(base, limit))) {
      pos = base + index + segment.length;
      taken += charCount(segment);
      if (taken >= step) break;
    }
  }
  return target.slice(0, pos);
}

const reducedMotion = () => globalThis.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false;

/**
 * The text to show of `target` for one stream. Without pacing the whole target shows. With a
 * callback (a stored reply finishing its reveal) the cache entry is dropped once all is shown.
 */
export function usePacedReveal(target: string, stream: string, spans: FenceSpan[], pacing: boolean, onDone?: () => void): string {
  const [revealed, setRevealed] = useState(() => (pacing ? readRevealed(stream) : target));
  const done = useRef(onDone);
  done.current = onDone;
  const spansRef = useRef(spans);
  spansRef.current = spans;
  useEffect(() => {
    if (!pacing) return;
    if (reducedMotion()) {
      releaseStream(stream);
      setRevealed(target);
      done.current?.();
      return;
    }
    let current = readRevealed(stream);
    let last = -Infinity;
    let frame = 0;
    const finish = () => {
      if (done.current) {
        releaseStream(stream);
        done.current();
      }
    };
    if (current === target) {
      setRevealed(target);
      finish();
      return;
    }
    const tick = (time: number) => {
      if (time - last >= STEP_MS) {
        last = time;
        const next = advance(current, target, spansRef.current);
        if (next !== current) {
          current = next;
          writeRevealed(stream, current);
          setRevealed(current);
        }
        if (current === target) {
          finish();
          return;
        }
      }
      frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, [target, stream, pacing]);
  if (!pacing) return target;
  return target.startsWith(revealed) ? revealed : commonPrefix(revealed, target);
}
