// Plan-limit readings as the status bar and its popover word them, the provider switches, and the
// store over a scripted command transport.
import { beforeEach, describe, expect, it } from "vitest";
import { setInvoke } from "../bindings/runtime";
import type { HarnessId, PlanUsage, PlanWindow, UsageConfig } from "../ipc/types";
import {
  barFill, durationText, itemLabel, mainWindow, markerPositions, paceText, percentageText, planBadge, providerName,
  readingAge, refreshKey, resetText, switchProvider, toneOf, windowName,
} from "./plan-limits";
import { usePlanLimitsStore } from "./plan-limits-store";

const NOW = 1_800_000_000;
const window = (w: Partial<PlanWindow>): PlanWindow => ({ kind: "session", minutes: 300, usedPercent: 0, resetsAt: null, ...w });
const THRESHOLDS = { warnAt: 75, criticalAt: 90 };
const USAGE: UsageConfig = { visible: true, providers: ["claude", "codex"], showNames: true, display: "used", layout: "compact", ...THRESHOLDS };

describe("percentages, tones and bars", () => {
  it.each([
    // used, tone, "used" text, "remaining" text, fill used, fill remaining
    [80, "close", "80% used", "20% left", 0.8, 0.2],
    [130, "full", "130% used", "0% left", 1, 0],
    [90, "full", "90% used", "10% left", 0.9, 0.1],
    [74.6, "calm", "75% used", "25% left", 0.746, 0.254],
    [-5, "calm", "0% used", "100% left", 0, 1],
  ] as const)("%d%% used", (used, tone, usedText, leftText, fillUsed, fillLeft) => {
    expect(toneOf(used, THRESHOLDS)).toBe(tone);
    expect(percentageText(used, "used")).toBe(usedText);
    expect(percentageText(used, "remaining")).toBe(leftText);
    expect(barFill(used, "used")).toBeCloseTo(fillUsed);
    expect(barFill(used, "remaining")).toBeCloseTo(fillLeft);
  });

  it("places the markers at the thresholds, mirrored for what is left", () => {
    expect(markerPositions(THRESHOLDS, "used")).toEqual([75, 90]);
    expect(markerPositions(THRESHOLDS, "remaining")).toEqual([25, 10]);
  });

  it.each([
    ["the highest share", [23, 61], 1],
    ["the first among equals", [40, 40], 0],
    ["none without windows", [], -1],
  ])("main window: %s", (_name, shares, index) => {
    const windows = shares.map((usedPercent) => window({ usedPercent }));
    expect(mainWindow(windows)).toBe(index < 0 ? null : windows[index]);
  });
});

describe("times", () => {
  it.each([
    [59, "0m"], [3599, "59m"], [3600, "1h 0m"], [5400, "1h 30m"], [172_799, "47h 59m"], [172_800, "2d"], [183_600, "2d 3h"],
  ])("%d s lasts %s", (seconds, text) => {
    expect(durationText(seconds)).toBe(text);
  });

  it.each([
    [null, "Reset time unknown"], [NOW + 59, "Resets now"], [NOW - 100, "Resets now"], [NOW + 5400, "Resets in 1h 30m"],
  ])("resets at %j: %s", (resetsAt, text) => {
    expect(resetText(window({ resetsAt }), NOW)).toBe(text);
  });

  it.each([
    ["40% after 180 of 300 minutes", window({ usedPercent: 40, resetsAt: NOW + 7200 }), "At this pace: lasts until the reset"],
    ["90% after 180 of 300 minutes", window({ usedPercent: 90, resetsAt: NOW + 7200 }), "At this pace: full in 20m"],
    ["in the first 10 minutes", window({ usedPercent: 50, resetsAt: NOW + 300 * 60 - 599 }), null],
    ["at 0%", window({ usedPercent: 0, resetsAt: NOW + 7200 }), null],
    ["at 100%", window({ usedPercent: 100, resetsAt: NOW + 7200 }), null],
    ["after the reset", window({ usedPercent: 50, resetsAt: NOW }), null],
    ["without a length", window({ usedPercent: 50, minutes: null, resetsAt: NOW + 7200 }), null],
  ])("pace %s", (_name, w, text) => {
    expect(paceText(w, NOW)).toBe(text);
  });

  it.each([
    [NOW + 10, "just now"], [NOW - 59, "just now"], [NOW - 60, "1 min ago"], [NOW - 3599, "59 min ago"], [NOW - 7300, "2 h ago"],
  ])("observed at %d: %s", (observedAt, text) => {
    expect(readingAge(observedAt, NOW)).toBe(text);
  });
});

describe("names and labels", () => {
  it.each([
    [window({ kind: "session" }), "5-hour window", "5h"],
    [window({ kind: "weekly" }), "Weekly window", "wk"],
    [window({ kind: "monthly" }), "Monthly window", "mo"],
    [window({ kind: "other", minutes: null }), "Other window", "?"],
    [window({ kind: "other", minutes: 43_200 }), "30-day window", "30d"],
  ])("%j", (w, long, short) => {
    expect(windowName(w)).toEqual({ long, short });
  });

  const record = (r: Partial<PlanUsage>): PlanUsage => ({ harness: "claude", plan: null, state: "ready", reason: null, windows: [], observedAt: NOW, ...r });
  it.each([
    ["sign-in needed", record({ state: "signInNeeded" }), "Sign in to Claude Code to see its plan limits."],
    ["unavailable", record({ state: "unavailable", reason: "x" }), "Claude Code: plan limits unavailable"],
    ["ready", record({ windows: [window({ usedPercent: 37, resetsAt: NOW + 5400 }), window({ kind: "weekly", usedPercent: 12 })] }),
      "Claude Code: 37% used, 5-hour window. Resets in 1h 30m."],
    ["ready without windows", record({}), "Claude Code"],
  ])("item label %s", (_name, usage, text) => {
    expect(itemLabel(usage, "Claude Code", "used", NOW)).toBe(text);
  });

  it("names a provider by its first preset, else by its identifier, and capitalises the plan", () => {
    const presets = [{ id: "c", label: "Claude Code", command: "claude", yolo: null, harness: "claude" as HarnessId, kind: "agent" as const }];
    expect(providerName("claude", presets)).toBe("Claude Code");
    expect(providerName("codex", presets)).toBe("codex");
    expect([planBadge("max"), planBadge(""), planBadge(null)]).toEqual(["Max", null, null]);
  });
});

describe("settings", () => {
  it.each<[HarnessId[], HarnessId, boolean, HarnessId[]]>([
    [["claude", "codex"], "codex", false, ["claude"]],
    [["claude"], "codex", true, ["claude", "codex"]],
    [["claude", "codex"], "claude", false, ["codex"]],
    [["codex"], "claude", true, ["claude", "codex"]],
    [["codex", "claude", "codex"], "codex", true, ["claude", "codex"]],
  ])("%j with %s %s gives %j", (providers, provider, on, expected) => {
    expect(switchProvider(providers, provider, on)).toEqual(expected);
  });

  it("polls for the providers only while shown", () => {
    expect(refreshKey(USAGE)).toBe("claude,codex");
    expect(refreshKey({ ...USAGE, visible: false })).toBeNull();
  });
});

describe("the plan limits store", () => {
  let answer: () => Promise<unknown>;
  const forces: unknown[] = [];
  beforeEach(() => {
    forces.length = 0;
    setInvoke((command, args) => {
      forces.push([command, (args as { force: boolean }).force]);
      return answer();
    });
    usePlanLimitsStore.setState({ entries: null });
  });

  it("replaces the entries on success and keeps them when a refresh fails", async () => {
    const first = [{ harness: "codex", plan: null, state: "signInNeeded", reason: null, windows: [], observedAt: NOW }];
    answer = () => Promise.resolve(first);
    await usePlanLimitsStore.getState().refresh(true);
    expect(usePlanLimitsStore.getState().entries).toEqual(first);
    answer = () => Promise.reject({ kind: "internal", message: "no" });
    await expect(usePlanLimitsStore.getState().refresh(false)).rejects.toMatchObject({ message: "no" });
    expect(usePlanLimitsStore.getState().entries).toEqual(first);
    expect(forces).toEqual([["get_plan_usage", true], ["get_plan_usage", false]]);
  });
});
