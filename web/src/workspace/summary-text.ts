// The hidden text of a collapsed group's or project's summary chip.
import { uiCopy } from "../lib/ui-copy";
import type { NodeSummary } from "./sidebar-model";

export function summaryText(summary: NodeSummary, kind: "group" | "project"): string {
  const parts: string[] = [];
  if (kind === "group" && summary.projects > 0) parts.push(uiCopy.summary.projects(summary.projects));
  if (kind === "project" && summary.worktrees > 0) parts.push(uiCopy.summary.worktrees(summary.worktrees));
  if (summary.runningAgents > 0) parts.push(uiCopy.summary.agentsRunning(summary.runningAgents));
  if (summary.needingYou > 0) parts.push(uiCopy.summary.agentsNeedYou(summary.needingYou));
  return parts.length > 0 ? parts.join(", ") : uiCopy.summary.nothing;
}
