// The rules of the activity screens, kept apart from their views: how a snapshot merges into the
// runs known for a conversation, what a run's line says, and how a bot's work is grouped.
import type {
  ActivityKind,
  ActivityOutcome,
  ActivityRun,
  ActivitySnapshot,
  BotWorkItem,
  BotWorkStatus,
  Repo,
  WorktreeInfo,
} from "../bindings/commands";
import { activityCopy as c } from "./ActivityCopy";

/** Runs kept per conversation after a merge. */
export const KEPT_RUNS = 140;
/** Reply ids a read may list. */
export const LISTED_REPLIES = 100;

/** Whether a run read again differs from the known one in anything the line shows. */
export function runChanged(known: ActivityRun, next: ActivityRun): boolean {
  return (
    known.id !== next.id ||
    known.finishedAtMs !== next.finishedAtMs ||
    known.state !== next.state ||
    known.omitted !== next.omitted ||
    known.steps.length !== next.steps.length ||
    known.steps.some((step, i) => step.state !== next.steps[i].state)
  );
}

export type MergedActivity = { byReply: Record<string, ActivityRun>; running: ActivityRun | null };

/**
 * Merges a snapshot into the known runs: removed replies go, the first run of a reply wins and
 * replaces the known one only when it changed; runs of replies not visible come first, then by start
 * time, and only the last 140 stay. `running` is the last running run in that order.
 */
export function mergeActivity(known: Record<string, ActivityRun>, snapshot: ActivitySnapshot, visible: ReadonlySet<string>): MergedActivity {
  const byReply: Record<string, ActivityRun> = { ...known };
  for (const reply of snapshot.removedReplies) delete byReply[reply];
  const taken = new Set<string>();
  for (const run of snapshot.runs) {
    if (taken.has(run.replyId)) continue;
    taken.add(run.replyId);
    const current = byReply[run.replyId];
    if (current === undefined || runChanged(current, run)) byReply[run.replyId] = run;
  }
  const ordered = Object.values(byReply).sort(
    (a, b) => Number(visible.has(a.replyId)) - Number(visible.has(b.replyId)) || (a.startedAtMs ?? 0) - (b.startedAtMs ?? 0),
  );
  const kept = ordered.slice(-KEPT_RUNS);
  const running = kept.filter((run) => run.state === "running").at(-1) ?? null;
  return { byReply: Object.fromEntries(kept.map((run) => [run.replyId, run])), running };
}

/** The reply ids a read lists: the last 100 visible replies that have no run yet. */
export function repliesToList(visible: readonly string[], byReply: Record<string, ActivityRun>): string[] {
  return visible.filter((reply) => byReply[reply] === undefined).slice(-LISTED_REPLIES);
}

/** "<s>s" under a minute, else "<m>m <s>s". */
export function formatDuration(ms: number): string {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  return seconds < 60 ? `${seconds}s` : `${Math.floor(seconds / 60)}m ${seconds % 60}s`;
}

/** What a running run is doing: the kind of its last running step, or "Working". */
export function runningLabel(run: ActivityRun): string {
  const step = run.steps.filter((s) => s.state === "running").at(-1);
  return step ? c.running[step.kind] : c.working;
}

/** The summary of an ended run: how it ended, its action count, and its failed steps. */
export function runSummary(run: ActivityRun): string {
  const head =
    run.state === "interrupted"
      ? c.interrupted
      : run.state === "failed"
        ? c.failed
        : run.state === "stopped"
          ? c.stopped
          : c.workedFor(formatDuration((run.finishedAtMs ?? run.startedAtMs) - run.startedAtMs));
  const parts = [head, c.actions(run.steps.length + run.omitted)];
  const failed = run.steps.filter((s) => s.state === "failed").length;
  if (failed > 0) parts.push(c.failedSteps(failed));
  return parts.join(" · ");
}

export type StepGroup = { kind: ActivityKind; state: ActivityOutcome; count: number; text: string };

/** Consecutive steps of equal kind and state, each group as one line. */
export function stepGroups(run: ActivityRun): StepGroup[] {
  const groups: StepGroup[] = [];
  for (const step of run.steps) {
    const last = groups.at(-1);
    if (last && last.kind === step.kind && last.state === step.state) last.count += 1;
    else groups.push({ kind: step.kind, state: step.state, count: 1, text: "" });
  }
  for (const group of groups) {
    group.text = `${c.steps[group.kind]}${group.count > 1 ? ` ×${group.count}` : ""} · ${c.outcomes[group.state]}`;
  }
  return groups;
}

/** The note under a run's step list: the omitted count, or that no steps were reported. */
export function stepsNote(run: ActivityRun): string | null {
  if (run.omitted > 0) return c.omitted(run.omitted);
  return run.steps.length === 0 ? c.noSteps : null;
}

// ----- work ----------------------------------------------------------------------------------------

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
