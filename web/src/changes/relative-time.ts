// How long ago a commit was made, measured from the moment its list was read, so that labels do
// not advance until the next read.
import { commitsCopy } from "./changes-copy";

const MINUTE = 60;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

/** `time` in seconds since 1970, `readAt` in milliseconds. */
export function relativeTime(time: number, readAt: number): string {
  const seconds = Math.max(0, Math.round(readAt / 1000 - time));
  if (seconds < MINUTE) return commitsCopy.justNow;
  if (seconds < HOUR) return commitsCopy.minutesAgo(Math.floor(seconds / MINUTE));
  if (seconds < DAY) return commitsCopy.hoursAgo(Math.floor(seconds / HOUR));
  if (seconds < 30 * DAY) return commitsCopy.daysAgo(Math.floor(seconds / DAY));
  return new Date(time * 1000).toISOString().slice(0, 10);
}
