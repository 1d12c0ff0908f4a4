import { describe, expect, it } from "vitest";
import { runBounded } from "./bounded-parallel";

describe("bounded parallel runner", () => {
  it.each([
    [10, 6, 6],
    [3, 6, 3],
    [4, 0, 1],
  ])("%i items with limit %i run at most %i at once", async (count, limit, expected) => {
    let running = 0;
    let most = 0;
    const done: number[] = [];
    await runBounded(Array.from({ length: count }, (_, i) => i), limit, async (item) => {
      running += 1;
      most = Math.max(most, running);
      await new Promise((resolve) => setTimeout(resolve, 1));
      running -= 1;
      done.push(item);
    });
    expect(most).toBe(expected);
    expect(done.sort((a, b) => a - b)).toEqual(Array.from({ length: count }, (_, i) => i));
  });

  it("runs every item and then raises the first failure", async () => {
    const done: number[] = [];
    const run = runBounded([1, 2, 3, 4], 2, async (item) => {
      if (item === 2) throw new Error("two");
      if (item === 3) throw new Error("three");
      done.push(item);
    });
    await expect(run).rejects.toThrow("two");
    expect(done).toEqual([1, 4]);
  });
});
