// @vitest-environment jsdom
// The activity line of a reply as it reads: what a running run does, and the summary and grouped
// steps of an ended one.
import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { ActivityRun, ActivityStep } from "../../bindings/commands";
import { ActivityLine } from "./ActivityLine";

afterEach(cleanup);

const step = (id: number, kind: ActivityStep["kind"], state: ActivityStep["state"]): ActivityStep => ({ id, kind, state });
const run = (extra: Partial<ActivityRun>): ActivityRun => ({
  id: "r",
  replyId: "m",
  author: "ana",
  startedAtMs: 1000,
  finishedAtMs: null,
  state: "running",
  steps: [],
  omitted: 0,
  ...extra,
});
const text = (r: ActivityRun) => render(<ActivityLine run={r} />).container.textContent;

describe("the activity line", () => {
  it("names the kind of the last running step, or Working", () => {
    expect(text(run({ startedAtMs: Date.now() }))).toMatch(/^Working0s$/);
    cleanup();
    expect(text(run({ steps: [step(0, "edit", "running"), step(1, "worker", "running"), step(2, "read", "finished")] }))).toContain("Coordinating a worker");
  });

  it("sums up an ended run by how it ended, its actions and its failed steps", () => {
    const cases: [Partial<ActivityRun>, string][] = [
      [{ state: "finished", finishedAtMs: 1000 + 42_900, steps: [step(0, "read", "finished")] }, "Worked for 42s · 1 action"],
      [{ state: "finished", finishedAtMs: 1000 + 125_000, steps: [step(0, "read", "failed"), step(1, "read", "failed")], omitted: 3 }, "Worked for 2m 5s · 5 actions · 2 failed"],
      [{ state: "interrupted" }, "Turn interrupted · 0 actions"],
      [{ state: "failed", finishedAtMs: 5000 }, "Turn failed · 0 actions"],
      [{ state: "stopped", finishedAtMs: 5000, steps: [step(0, "edit", "failed")] }, "Stopped · 1 action · 1 failed"],
    ];
    for (const [change, summary] of cases) {
      render(<ActivityLine run={run(change)} />);
      expect(screen.getByText((_, element) => element?.tagName === "SUMMARY" && element.textContent === summary)).toBeTruthy();
      cleanup();
    }
  });

  it("groups consecutive equal steps and notes omitted or missing steps", () => {
    const ended = run({
      state: "finished",
      finishedAtMs: 2000,
      steps: [step(0, "read", "finished"), step(1, "read", "finished"), step(2, "command", "failed"), step(3, "read", "finished"), step(4, "tool", "interrupted")],
    });
    const { container } = render(<ActivityLine run={ended} />);
    expect([...container.querySelectorAll("li")].map((li) => li.textContent)).toEqual([
      "Read context ×2 · Finished",
      "Run command · Failed",
      "Read context · Finished",
      "Tool action · No result received",
    ]);
    cleanup();
    expect(text(run({ state: "finished", finishedAtMs: 1000, omitted: 4, steps: [step(0, "read", "finished")] }))).toContain("4 more actions recorded as a count");
    cleanup();
    expect(text(run({ state: "finished", finishedAtMs: 1000 }))).toContain("No tool details were reported for this turn.");
  });
});
