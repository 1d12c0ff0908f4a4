// The engine install's progress as a label and a bar: a fraction, or null for the pulsing bar.
import type { EngineProgress } from "./browser-api";
import { browserCopy } from "./browser-copy";

const e = browserCopy.engine;

/** Bytes as whole megabytes, at least 1. */
export function megabytes(bytes: number): string {
  return `${Math.max(1, Math.round(bytes / 1_000_000))} MB`;
}

export function progressLabel(progress: EngineProgress | null): string {
  if (!progress) return e.preparing;
  switch (progress.phase) {
    case "downloading":
      return progress.total > 0 ? e.downloading(megabytes(progress.received), megabytes(progress.total)) : e.preparing;
    case "verifying":
      return e.verifying;
    case "unpacking":
      return e.unpacking;
    case "done":
      return e.done;
  }
}

export function progressFraction(progress: EngineProgress | null): number | null {
  if (!progress || progress.phase === "unpacking") return null;
  if (progress.phase === "verifying" || progress.phase === "done") return 1;
  if (progress.total <= 0) return null;
  return Math.min(1, progress.received / progress.total);
}
