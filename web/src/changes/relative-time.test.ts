import { describe, expect, it } from "vitest";
import { relativeTime } from "./relative-time";

const READ_AT = Date.UTC(2026, 5, 15, 12, 0, 0);
const ago = (seconds: number) => READ_AT / 1000 - seconds;

describe("relative time of a commit", () => {
  it.each([
    [ago(59), "just now"],
    [ago(-30), "just now"],
    [ago(60), "1 min ago"],
    [ago(3599), "59 min ago"],
    [ago(3600), "1 h ago"],
    [ago(86399), "23 h ago"],
    [ago(86400), "1 d ago"],
    [ago(29 * 86400), "29 d ago"],
    [ago(45 * 86400), "2026-05-01"],
  ])("%d reads %s", (time, text) => {
    expect(relativeTime(time, READ_AT)).toBe(text);
  });
});
