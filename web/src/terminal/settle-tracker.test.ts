// The map's settle tracker on a hand-driven clock, and the frame scheduler's tasks that wait for it.
import { describe, expect, it } from "vitest";
import { FrameScheduler } from "./frame-scheduler";
import { SettleTracker, type SettleClock } from "./settle-tracker";

function handClock() {
  let now = 0;
  const timers: { at: number; run: () => void }[] = [];
  const clock: SettleClock = {
    now: () => now,
    setTimer: (run, ms) => {
      const timer = { at: now + ms, run };
      timers.push(timer);
      return timer;
    },
    clearTimer: (timer) => void timers.splice(timers.indexOf(timer as (typeof timers)[number]), 1),
  };
  /** Moves time on, firing the timers that fall due, in order. */
  const advance = (ms: number) => {
    const end = now + ms;
    for (;;) {
      timers.sort((a, b) => a.at - b.at);
      const next = timers[0];
      if (!next || next.at > end) break;
      timers.shift();
      now = next.at;
      next.run();
    }
    now = end;
  };
  return { clock, advance, pending: () => timers.length };
}

describe("the map's settle tracker", () => {
  it("counts the first camera position and repeats as settled, a change as moving for 100 ms", () => {
    const c = handClock();
    let kicks = 0;
    const settle = new SettleTracker(() => (kicks += 1), c.clock);
    settle.camera({ x: 0, y: 0, zoom: 1 });
    expect([settle.settled(), c.pending()]).toEqual([true, 0]);
    settle.camera({ x: 0, y: 0, zoom: 1 });
    expect(settle.settled()).toBe(true);
    settle.camera({ x: 10, y: 0, zoom: 1 });
    c.advance(60);
    settle.camera({ x: 10, y: 0, zoom: 1.1 });
    c.advance(99);
    expect([settle.settled(), kicks]).toEqual([false, 0]);
    c.advance(1);
    expect([settle.settled(), kicks]).toEqual([true, 1]);
  });

  it("a reset settles at once and kicks only when something waited", () => {
    const c = handClock();
    let kicks = 0;
    const settle = new SettleTracker(() => (kicks += 1), c.clock);
    settle.camera({ x: 0, y: 0, zoom: 1 });
    settle.reset();
    expect(kicks).toBe(0);
    settle.camera({ x: 5, y: 5, zoom: 1 });
    settle.reset();
    expect([settle.settled(), kicks, c.pending()]).toEqual([true, 1, 0]);
  });

  it("holds a scheduled task back while the camera moves and runs it once it settled", () => {
    const c = handClock();
    const frames: (() => void)[] = [];
    const scheduler = new FrameScheduler((run) => frames.push(run));
    const settle = new SettleTracker(() => scheduler.kick(), c.clock);
    settle.camera({ x: 0, y: 0, zoom: 1 });
    settle.camera({ x: 30, y: 0, zoom: 1 });
    const ran: string[] = [];
    scheduler.add(() => ran.push("fit"), () => settle.settled(), "background");
    scheduler.add(() => ran.push("keys"), () => true, "input");
    frames.shift()?.();
    expect([ran, frames.length]).toEqual([["keys"], 0]);
    c.advance(100);
    frames.shift()?.();
    expect(ran).toEqual(["keys", "fit"]);
  });
});
