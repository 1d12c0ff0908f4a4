// What the projects panel shows, computed from the tree and the terminal sessions: labels, agent
// counts, summaries, the search and the Active filter.
import type { Folder, Repo, WorktreeInfo } from "../ipc/types";
import type { Scope } from "./project-tree";
import type { SidebarSession } from "./terminal-sessions";

type WorktreeLists = Readonly<Record<string, WorktreeInfo[]>>;

/** The branch; else the first 7 characters of the head, shown in italics; else the directory name. */
export function worktreeLabel(worktree: WorktreeInfo): { text: string; detached: boolean } {
  if (worktree.branch) return { text: worktree.branch, detached: false };
  if (worktree.head) return { text: worktree.head.slice(0, 7), detached: true };
  return { text: worktree.name, detached: false };
}

export type AgentCounts = { running: number; needingYou: number };

/** Per worktree: running agent sessions, and those of them that need the user. */
export function agentCountsByWorktree(sessions: readonly SidebarSession[]): Map<string, AgentCounts> {
  const counts = new Map<string, AgentCounts>();
  for (const session of sessions) {
    if (!session.running || session.harness === null) continue;
    const entry = counts.get(session.worktreePath) ?? { running: 0, needingYou: 0 };
    entry.running += 1;
    if (session.agentStatus === "needsYou") entry.needingYou += 1;
    counts.set(session.worktreePath, entry);
  }
  return counts;
}

/** Per worktree: the number of running sessions of any kind. */
export function runningTerminalsByWorktree(sessions: readonly SidebarSession[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const session of sessions) if (session.running) counts.set(session.worktreePath, (counts.get(session.worktreePath) ?? 0) + 1);
  return counts;
}

export type NodeSummary = { projects: number; worktrees: number; runningAgents: number; needingYou: number };

export function summarize(repos: readonly Repo[], worktrees: WorktreeLists, counts: Map<string, AgentCounts>): NodeSummary {
  const summary: NodeSummary = { projects: repos.length, worktrees: 0, runningAgents: 0, needingYou: 0 };
  for (const repo of repos) {
    for (const worktree of worktrees[repo.id] ?? []) {
      summary.worktrees += 1;
      const agents = counts.get(worktree.path);
      summary.runningAgents += agents?.running ?? 0;
      summary.needingYou += agents?.needingYou ?? 0;
    }
  }
  return summary;
}

/** Whether a project of the scope has a worktree with an agent that needs the user. */
export function hasAttention(scope: Scope, worktrees: WorktreeLists, counts: Map<string, AgentCounts>): boolean {
  return summarize(scope.repos, worktrees, counts).needingYou > 0;
}

export type VisibleRepo = { repo: Repo; worktrees: WorktreeInfo[] };
export type VisibleNode = { kind: "group"; folder: Folder; repos: VisibleRepo[] } | ({ kind: "repo" } & VisibleRepo);

/**
 * The scope's nodes after the search (trimmed, without case, by substring) and the Active filter
 * (projects with a worktree that has a running terminal; groups left empty disappear).
 */
export function visibleNodes(
  scope: Scope,
  worktrees: WorktreeLists,
  query: string,
  activeOnly: boolean,
  runningTerminals: Map<string, number>,
): VisibleNode[] {
  const needle = query.trim().toLowerCase();
  const matches = (text: string) => text.toLowerCase().includes(needle);
  const isActive = (repo: Repo) => (worktrees[repo.id] ?? []).some((w) => (runningTerminals.get(w.path) ?? 0) > 0);
  const searchRepo = (repo: Repo, keepAll: boolean): VisibleRepo | null => {
    const all = worktrees[repo.id] ?? [];
    if (needle === "" || keepAll || matches(repo.name)) return { repo, worktrees: all };
    const kept = all.filter((w) => matches(worktreeLabel(w).text));
    return kept.length > 0 ? { repo, worktrees: kept } : null;
  };
  const result: VisibleNode[] = [];
  for (const node of scope.nodes) {
    if (node.kind === "repo") {
      if (activeOnly && !isActive(node.repo)) continue;
      const visible = searchRepo(node.repo, false);
      if (visible) result.push({ kind: "repo", ...visible });
      continue;
    }
    const groupMatches = needle !== "" && matches(node.folder.name);
    const repos = node.repos
      .filter((repo) => !activeOnly || isActive(repo))
      .map((repo) => searchRepo(repo, groupMatches))
      .filter((visible): visible is VisibleRepo => visible !== null);
    const keep = activeOnly ? repos.length > 0 : needle === "" || groupMatches || repos.length > 0;
    if (keep) result.push({ kind: "group", folder: node.folder, repos });
  }
  return result;
}

export type AgentMark = "succeeded" | "failed" | "working" | "needsYou" | "done" | "unknown" | "idle";

/** The state mark of one agent session. */
export function agentMark(session: SidebarSession): AgentMark {
  if (!session.running) return session.exitCode === 0 ? "succeeded" : "failed";
  switch (session.agentStatus) {
    case "working":
    case "needsYou":
    case "done":
    case "unknown":
      return session.agentStatus;
    default:
      return "idle";
  }
}

export const STRIP_CHIPS = 3;

/** The agent strip of a worktree: its first agent sessions as chips, how many more, and how many run. */
export function agentStrip(sessions: readonly SidebarSession[], worktreePath: string) {
  const agents = sessions.filter((s) => s.worktreePath === worktreePath && s.harness !== null);
  return {
    chips: agents.slice(0, STRIP_CHIPS),
    more: Math.max(0, agents.length - STRIP_CHIPS),
    total: agents.length,
    running: agents.filter((s) => s.running).length,
  };
}
