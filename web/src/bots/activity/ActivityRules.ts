// The rules of the work list, kept apart from its views: how a bot's work is grouped and counted,
// and where a worktree is.
import type {
  BotWorkItem,
  BotWorkStatus,
  Repo,
  WorktreeInfo,
} from "../../bindings/commands";
import { activityCopy as c } from "./ActivityCopy";

export type WorkGroup = "needs" | "working" | "waiting" | "closed";
export const WORK_GROUPS: WorkGroup[] = ["needs", "working", "waiting", "closed"];

export const WORK_GROUP_OF: Record<BotWorkStatus, WorkGroup> = {
  needsYou: "needs",
  working: "working",
  queued: "waiting",
  waiting: "waiting",
  turnEnded: "waiting",
  disconnected: "waiting",
  unknown: "waiting",
  done: "closed",
  failed: "closed",
  stopped: "closed",
};

/** The rows of each group in the order of the list, empty groups left out. */
export function groupWork(rows: readonly BotWorkItem[]): { group: WorkGroup; rows: BotWorkItem[] }[] {
  return WORK_GROUPS.map((group) => ({ group, rows: rows.filter((row) => WORK_GROUP_OF[row.status] === group) })).filter(
    (entry) => entry.rows.length > 0,
  );
}

export type WorkKeyState = { rows: BotWorkItem[]; loading: boolean; unavailable: boolean };

/** Rows that need the person, over the given keys; unavailable keys do not count. */
export function needsCount(states: readonly (WorkKeyState | undefined)[]): number {
  let count = 0;
  for (const state of states) {
    if (!state || state.unavailable) continue;
    count += state.rows.filter((row) => row.status === "needsYou").length;
  }
  return count;
}

/** Work that can be opened: known and on a reachable host. */
export function workOpenable(row: BotWorkItem | undefined): row is BotWorkItem {
  return row !== undefined && row.status !== "disconnected" && row.status !== "unknown";
}

/** "<project> · <checkout> · <host>" of a registered worktree path, or "Checkout unavailable". */
export function worktreeLocation(
  path: string,
  repos: readonly Pick<Repo, "id" | "name">[],
  worktrees: Readonly<Record<string, readonly WorktreeInfo[]>>,
): string {
  for (const repo of repos) {
    const known = (worktrees[repo.id] ?? []).find((w) => !w.prunable && w.path === path);
    if (known) return [repo.name, known.branch ?? known.name, known.destination?.label ?? c.work.thisComputer].join(" · ");
  }
  return c.work.checkoutUnavailable;
}

/** The origin of work a bot started from a channel. */
export const channelOrigin = (bot: string, channel: string) => `bot:${bot}:ch-${channel}`;
