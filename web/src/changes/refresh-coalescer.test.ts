import { describe, expect, it } from "vitest";
import { RefreshCoalescer, type RefreshKind } from "./refresh-coalescer";

/** A refresh whose passes finish only when the test releases them. */
function gatedRefreshes() {
  const passes: string[] = [];
  const gates: (() => void)[] = [];
  const coalescer = new RefreshCoalescer((key, kind) => {
    passes.push(`${key}:${kind}`);
    return new Promise<void>((resolve) => gates.push(resolve));
  });
  const release = async () => {
    gates.shift()?.();
    await new Promise((r) => setTimeout(r, 0));
  };
  return { coalescer, passes, release };
}

describe("refresh coalescing", () => {
  it.each<{ name: string; during: RefreshKind[]; passes: string[] }>([
    { name: "nothing asked meanwhile: one pass", during: [], passes: ["w:branch"] },
    { name: "branch then all: one more pass, of kind all", during: ["branch", "all"], passes: ["w:branch", "w:all"] },
    { name: "all then branch: all is not lowered", during: ["all", "branch"], passes: ["w:branch", "w:all"] },
    { name: "branch twice: one more branch pass", during: ["branch", "branch"], passes: ["w:branch", "w:branch"] },
  ])("$name", async ({ during, passes: expected }) => {
    const { coalescer, passes, release } = gatedRefreshes();
    const first = coalescer.request("w", "branch");
    const joined = during.map((kind) => coalescer.request("w", kind));
    for (const promise of joined) expect(promise).toBe(first);
    let settled = false;
    void first.then(() => (settled = true));
    await release();
    if (during.length > 0) expect(settled).toBe(false);
    await release();
    await first;
    expect(passes).toEqual(expected);
  });

  it("keeps worktrees apart and starts afresh after a run ends, also after a failing pass", async () => {
    const passes: string[] = [];
    const coalescer = new RefreshCoalescer(async (key, kind) => {
      passes.push(`${key}:${kind}`);
      if (key === "a") throw new Error("read failed");
    });
    await Promise.all([coalescer.request("a", "all"), coalescer.request("b", "branch")]);
    await coalescer.request("a", "branch");
    expect(passes).toEqual(["a:all", "b:branch", "a:branch"]);
  });
});
