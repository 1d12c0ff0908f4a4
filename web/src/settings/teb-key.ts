// Rules of the Teb key block: when a key may be saved, and what a test answer says.
import type { TebTest } from "../bindings/commands";

/** Channels go on without Teb past this many milliseconds. */
export const TEB_ROUTING_LIMIT_MS = 1500;

/** Saving needs some non-space text in the field and nothing running; the text goes as typed. */
export function canSaveTebKey(field: string, busy: boolean): boolean {
  return !busy && field.trim() !== "";
}

/** The line a test answer shows. */
export function tebTestText(test: TebTest): string {
  if (!test.ok) return `Teb did not answer: ${test.reason ?? "unknown"}.`;
  const answered = `Teb answered in ${test.latencyMs} ms.`;
  return test.latencyMs > TEB_ROUTING_LIMIT_MS ? `${answered} Above 1.5 s, channels go on without it.` : answered;
}
