// @vitest-environment jsdom
// The thread each bot member's card remembers, and the threads that work origins name.
import { describe, expect, it } from "vitest";
import { threadOfOrigin, useBotThreadMemory } from "./bot-thread-memory";

describe("bot thread memory", () => {
  it("keeps the newest 128 members and moves a re-pointed member to the end", () => {
    const memory = useBotThreadMemory.getState();
    for (let i = 0; i < 129; i++) memory.remember(`m${i}`, `t${i}`);
    useBotThreadMemory.getState().remember("m1", "t-new");
    const keys = Object.keys(useBotThreadMemory.getState().threads);
    expect(keys).toHaveLength(128);
    expect(keys[0]).toBe("m2");
    expect(keys.at(-1)).toBe("m1");
    expect(JSON.parse(localStorage.getItem("vesk.team.botThreads")!).m1).toBe("t-new");
  });

  it.each([
    ["bot:b1:t1", "t1"],
    ["bot:b1:ch-c1", null],
    ["bot:b1:t1:x", null],
    ["bot:b2:t1", null],
    ["bot:b1:", null],
    [null, null],
  ])("the origin %s names %s", (origin, thread) => {
    expect(threadOfOrigin(origin, "b1")).toBe(thread);
  });
});
