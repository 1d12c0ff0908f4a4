// @vitest-environment jsdom
// The status bar's plan group: what it polls for and what it shows.
import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setInvoke } from "../bindings/runtime";
import type { AppConfig, PlanUsage, UsageConfig } from "../ipc/types";
import { useConfigStore } from "../stores/config-store";
import { PlanLimitsGroup } from "./PlanLimitsGroup";
import { usePlanLimitsStore } from "./plan-limits-store";

const USAGE: UsageConfig = { visible: false, providers: ["claude", "codex"], showNames: true, display: "used", layout: "compact", warnAt: 75, criticalAt: 90 };
const ENTRIES: PlanUsage[] = [
  { harness: "claude", plan: "max", state: "ready", reason: null, observedAt: 0,
    windows: [{ kind: "session", minutes: 300, usedPercent: 23, resetsAt: null }, { kind: "weekly", minutes: 10080, usedPercent: 61, resetsAt: null }] },
  { harness: "codex", plan: null, state: "signInNeeded", reason: null, windows: [], observedAt: 0 },
];

function settings(usage: Partial<UsageConfig>) {
  const config = { usage: { ...USAGE, ...usage } } as unknown as AppConfig;
  useConfigStore.setState({ snapshot: { config, defaults: config, issues: [], path: "/h/config.json", fileExists: true, fileBroken: false } });
}

let calls: unknown[];
beforeEach(() => {
  calls = [];
  setInvoke((command, args) => {
    calls.push([command, args]);
    return command === "get_plan_usage" ? Promise.resolve(ENTRIES) : Promise.resolve([]);
  });
  usePlanLimitsStore.setState({ entries: null });
});
afterEach(cleanup);

describe("the plan group", () => {
  it("polls nothing while hidden, reads at once when shown, and shows each provider's summary", async () => {
    settings({ visible: false });
    render(<PlanLimitsGroup />);
    expect(calls).toEqual([]);
    act(() => settings({ visible: true }));
    await waitFor(() => expect(screen.getByRole("group", { name: "Plan limits" })).toBeTruthy());
    expect(calls).toEqual([["get_plan_usage", { force: false }]]);
    // The compact summary follows the window used most.
    expect(screen.getByText("61% used")).toBeTruthy();
    expect(screen.getByText("Sign in")).toBeTruthy();
    act(() => settings({ visible: true, layout: "detailed", display: "remaining" }));
    expect(screen.getByText("77% left")).toBeTruthy();
    expect(screen.getByText("39% left")).toBeTruthy();
    expect(calls).toHaveLength(1);
    act(() => settings({ visible: false }));
    expect(screen.queryByRole("group", { name: "Plan limits" })).toBeNull();
  });
});
