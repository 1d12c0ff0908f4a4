// How a plan-limit reading reads: tones, percentages, bars, window names, reset and pace texts.
// Times are whole Unix seconds.
import type { HarnessId, PlanUsage, PlanWindow, TerminalPreset, UsageConfig, UsageDisplay } from "../ipc/types";
import { planLimitsCopy as c } from "./usage-copy";

export type Tone = "calm" | "close" | "full";
type Thresholds = Pick<UsageConfig, "warnAt" | "criticalAt">;

/** Always judged on the used share, whatever the display. */
export function toneOf(usedPercent: number, { warnAt, criticalAt }: Thresholds): Tone {
  if (usedPercent >= criticalAt) return "full";
  if (usedPercent >= warnAt) return "close";
  return "calm";
}

export function percentageText(usedPercent: number, display: UsageDisplay): string {
  const k = Math.round(Math.max(0, usedPercent));
  return display === "used" ? c.used(k) : c.left(Math.max(0, 100 - k));
}

/** The bar's fill between 0 and 1. */
export function barFill(usedPercent: number, display: UsageDisplay): number {
  const f = Math.min(1, Math.max(0, usedPercent / 100));
  return display === "used" ? f : 1 - f;
}

/** Where the two threshold markers sit, in percent of the bar's width: warning, then critical. */
export function markerPositions({ warnAt, criticalAt }: Thresholds, display: UsageDisplay): [number, number] {
  return display === "used" ? [warnAt, criticalAt] : [100 - warnAt, 100 - criticalAt];
}

/** The window with the highest share used; the first among equals. */
export function mainWindow(windows: readonly PlanWindow[]): PlanWindow | null {
  let best: PlanWindow | null = null;
  for (const w of windows) if (best === null || w.usedPercent > best.usedPercent) best = w;
  return best;
}

export function timeToReset(window: PlanWindow, now: number): number | null {
  return window.resetsAt === null ? null : Math.max(0, window.resetsAt - now);
}

export function durationText(seconds: number): string {
  const m = Math.floor(seconds / 60);
  if (m < 60) return `${m}m`;
  const h = Math.floor(m / 60);
  if (h < 48) return `${h}h ${m % 60}m`;
  const d = Math.floor(h / 24);
  return h % 24 === 0 ? `${d}d` : `${d}d ${h % 24}h`;
}

export function resetText(window: PlanWindow, now: number): string {
  const left = timeToReset(window, now);
  if (left === null) return c.resetUnknown;
  if (left < 60) return c.resetsNow;
  return c.resetsIn(durationText(left));
}

export function windowName(window: PlanWindow): { long: string; short: string } {
  if (window.kind !== "other") return c.windows[window.kind];
  if (window.minutes === null) return c.windows.other;
  return c.windows.days(Math.round(window.minutes / 1440));
}

/** How long the plan lasts at the current pace; null when there is nothing to project. */
export function paceText(window: PlanWindow, now: number): string | null {
  const { minutes, resetsAt, usedPercent: u } = window;
  if (minutes === null || resetsAt === null) return null;
  const elapsed = minutes * 60 - (resetsAt - now);
  if (resetsAt <= now || elapsed < 600 || u <= 0 || u >= 100) return null;
  const rest = ((100 - u) * elapsed) / u;
  return now + rest >= resetsAt ? c.lastsUntilReset : c.fullIn(durationText(rest));
}

export function readingAge(observedAt: number, now: number): string {
  const a = Math.max(0, now - observedAt);
  if (a < 60) return c.justNow;
  const m = Math.floor(a / 60);
  return m < 60 ? c.minutesAgo(m) : c.hoursAgo(Math.floor(m / 60));
}

export function planBadge(plan: string | null): string | null {
  return plan ? plan[0].toUpperCase() + plan.slice(1) : null;
}

export function providerName(harness: HarnessId, presets: readonly TerminalPreset[]): string {
  return presets.find((p) => p.harness === harness)?.label ?? harness;
}

export function itemLabel(usage: PlanUsage, name: string, display: UsageDisplay, now: number): string {
  if (usage.state === "signInNeeded") return c.signInLabel(name);
  if (usage.state === "unavailable") return c.unavailableLabel(name);
  const main = mainWindow(usage.windows);
  if (!main) return name;
  return c.readyLabel(name, percentageText(main.usedPercent, display), windowName(main).long, resetText(main, now));
}

const PROVIDER_ORDER: readonly HarnessId[] = ["claude", "codex"];

/** The providers after one switch, in the fixed order, each at most once. */
export function switchProvider(providers: readonly HarnessId[], provider: HarnessId, on: boolean): HarnessId[] {
  return PROVIDER_ORDER.filter((p) => (p === provider ? on : providers.includes(p)));
}

/** What the status bar polls for: the providers while shown, nothing while hidden. */
export function refreshKey(usage: UsageConfig): string | null {
  return usage.visible ? usage.providers.join(",") : null;
}
