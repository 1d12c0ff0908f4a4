// Short texts the team views derive from members: ages, running time, engine, times since an
// activity, and the labels that tell same-role members apart.
import type { BotSummary } from "../bindings/commands";
import { providerLabel } from "../bots/shared/bots-copy";
import type { HarnessId, TerminalInfo, TerminalPreset } from "../ipc/types";
import { isPlainShell, type Member } from "./member-status";
import { teamCopy } from "./team-copy";
import { charCount } from "../lib/characters";

/** "now", then whole minutes, hours or days. */
export function shortAge(unixSeconds: number, nowMs: number): string {
  const seconds = Math.max(0, Math.floor(nowMs / 1000 - unixSeconds));
  if (seconds < 60) return "now";
  if (seconds < 3600) return `${Math.floor(seconds / 60)}m`;
  if (seconds < 86400) return `${Math.floor(seconds / 3600)}h`;
  return `${Math.floor(seconds / 86400)}d`;
}

/** "Just started" or "Running <age>" for an agent whose session runs; null otherwise. */
export function runningForLabel(member: Member, session: TerminalInfo | undefined, nowMs: number): string | null {
  if (member.status === "done" || member.status === "failed" || member.status === "closed") return null;
  if (member.kind !== "agent" || !session?.running) return null;
  const age = shortAge(session.startedAt, nowMs);
  return age === "now" ? teamCopy.justStarted : teamCopy.runningFor(age);
}

export function harnessLabel(harness: HarnessId, presets: TerminalPreset[]): string {
  return presets.find((p) => p.harness === harness)?.label ?? harness;
}

/**
 * What runs the member: the harness label, nothing for a shell, "No agent yet" before any start;
 * for a bot its provider and model, nothing while the bot is not loaded.
 */
export function engineLabel(member: Member, presets: TerminalPreset[], bots: readonly BotSummary[] | null): string {
  if (member.kind === "bot") {
    const bot = bots?.find((b) => b.id === member.botId);
    if (!bot) return "";
    return bot.model ? `${providerLabel(bot.provider)} · ${bot.model}` : providerLabel(bot.provider);
  }
  if (member.harness !== null) return harnessLabel(member.harness, presets);
  if (member.sessionId !== null) return "";
  return teamCopy.noAgentYet;
}

/** The time since an activity, for the context panel; dates after 30 days. */
export function timeSince(unixSeconds: number, nowMs: number): string {
  const seconds = Math.max(0, Math.round(nowMs / 1000 - unixSeconds));
  const c = teamCopy.context;
  if (seconds < 60) return c.justNow;
  if (seconds < 3600) return c.minAgo(Math.floor(seconds / 60));
  if (seconds < 86400) return c.hoursAgo(Math.floor(seconds / 3600));
  if (seconds < 30 * 86400) return c.daysAgo(Math.floor(seconds / 86400));
  return new Date(unixSeconds * 1000).toISOString().slice(0, 10);
}

/** The member with the newest activity that has a text; the first in team order on equal times. */
export function latestActivity(members: Member[]): Member | null {
  let best: Member | null = null;
  for (const member of members) {
    if (member.activity.text === "" || member.activity.at <= 0) continue;
    if (best === null || member.activity.at > best.activity.at) best = member;
  }
  return best;
}

/** Labels for link lists: the role, with harness and task, then a number, when roles repeat. */
export function memberLabels(members: Member[], presets: TerminalPreset[]): Map<string, string> {
  const labels = new Map<string, string>();
  const byRole = new Map<string, Member[]>();
  for (const member of members) byRole.set(member.role, [...(byRole.get(member.role) ?? []), member]);
  for (const [role, group] of byRole) {
    if (group.length === 1) {
      labels.set(group[0].id, role);
      continue;
    }
    const detailOf = (m: Member) =>
      [m.kind === "agent" && m.harness !== null ? harnessLabel(m.harness, presets) : "", m.task].filter((part) => part !== "").join(" · ");
    const byDetail = new Map<string, Member[]>();
    for (const member of group) byDetail.set(detailOf(member), [...(byDetail.get(detailOf(member)) ?? []), member]);
    for (const [detail, same] of byDetail) {
      const base = detail === "" ? role : `${role} · ${detail}`;
      if (same.length === 1) labels.set(same[0].id, base);
      else [...same].sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0)).forEach((m, i) => labels.set(m.id, `${base} #${i + 1}`));
    }
  }
  return labels;
}

/** Members a note may be linked to from the notes panel: agents with managed tasks. */
export function panelLinkEligible(member: Member): boolean {
  return member.kind === "agent" && member.parentId !== null && !isPlainShell(member);
}

/** A relative path that is safe to open: no absolute, backslash, drive, empty, "." or ".." parts. */
export function isSafeRelativePath(path: string): boolean {
  if (path === "" || charCount(path) > 4096 || path.startsWith("/") || path.includes("\\") || path.includes("\0")) return false;
  if (/^[A-Za-z]:/.test(path)) return false;
  return path.split("/").every((part) => part !== "" && part !== "." && part !== "..");
}
