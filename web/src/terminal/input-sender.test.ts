// A session's keys go one write at a time, in order, and a write that fails is said, once per run
// of failures, while the next keys still go.
import { describe, expect, it } from "vitest";
import { InputSender } from "./input-sender";

describe("the input sender", () => {
  it("sends in order and says a run of failures once", async () => {
    const sent: string[] = [];
    const failures: unknown[] = [];
    let fail = false;
    let release: () => void = () => {};
    const sender = new InputSender(
      (data) => {
        sent.push(data);
        if (fail) return Promise.reject(new Error(`lost ${data}`));
        return new Promise<void>((resolve) => (release = resolve));
      },
      (error) => failures.push((error as Error).message),
    );
    sender.write("a");
    sender.write("b");
    sender.write("c");
    expect(sent).toEqual(["a"]);
    fail = true;
    release();
    await new Promise((resolve) => setTimeout(resolve, 0));
    // What was typed while "a" was in flight follows as one write, and fails.
    expect(sent).toEqual(["a", "bc"]);
    sender.write("d");
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(sent).toEqual(["a", "bc", "d"]);
    expect(failures).toEqual(["lost bc"]);
    fail = false;
    sender.write("e");
    release();
    await new Promise((resolve) => setTimeout(resolve, 0));
    fail = true;
    sender.write("f");
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(failures).toEqual(["lost bc", "lost f"]);
  });
});
