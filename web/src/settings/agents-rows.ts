// What the Agents & Team section shows for each agent tool of the catalog.
import type { AgentEntry } from "../ipc/types";
import { agentsSettingsCopy as a } from "./agents-copy";

/** The tools listed under "On this computer": found, or with hooks that are not absent. */
export function onThisComputer(entries: AgentEntry[]): AgentEntry[] {
  return entries.filter((entry) => entry.found || entry.hooks.state !== "notInstalled");
}

/** The remaining tools, listed dimmed under "Other supported agents". */
export function otherAgents(entries: AgentEntry[]): AgentEntry[] {
  return entries.filter((entry) => !entry.found && entry.hooks.state === "notInstalled");
}

/** The agents whose setup is partial or whose settings cannot be read: the Overview lists them. */
export function needingAttention(entries: AgentEntry[] | null): AgentEntry[] {
  return (entries ?? []).filter((entry) => entry.hooks.state === "partial" || entry.hooks.state === "error");
}

export function agentBadge(entry: AgentEntry): string {
  if (entry.hooks.state === "error") return a.badges.error;
  if (!entry.found) return a.badges.notFound;
  if (entry.hooks.state === "installed") return a.badges.installed;
  if (entry.hooks.state === "partial") return a.badges.partial;
  return a.badges.detected;
}

export function agentDetail(entry: AgentEntry): string {
  if (entry.hooks.detail !== null) return entry.hooks.detail;
  if (entry.hooks.state === "error") return a.details.error;
  if (!entry.found) return a.details.notFound;
  if (entry.hooks.state === "partial") return a.details.partial;
  if (entry.hooks.state === "installed") return a.details.installed;
  return a.details.detected;
}

/** The row's control: a repair button for a found tool with a partial setup, else the switch. */
export function agentControl(entry: AgentEntry): "review" | "switch" {
  return entry.found && entry.hooks.state === "partial" ? "review" : "switch";
}

/** Whether the switch can be used: not while busy, not for unreadable settings, and for a tool
 * that is not found only while its hooks are still installed (so they can be removed). */
export function switchEnabled(entry: AgentEntry, busy: boolean): boolean {
  if (busy || entry.hooks.state === "error") return false;
  return entry.found || entry.hooks.state === "installed";
}
