// What a bot did while answering: a spinner with the kind of the running step and the elapsed
// time, or, once finished, a closed summary whose list groups equal steps.
import { Check, Loader2 } from "lucide-react";
import { useEffect, useState } from "react";
import { conversationCopy } from "../conversation/conversation-copy";
import type { ActivityRun, ActivityStep } from "../conversation/conversation-types";

const c = conversationCopy.activity;

export function formatDuration(ms: number): string {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  return seconds < 60 ? `${seconds}s` : `${Math.floor(seconds / 60)}m ${seconds % 60}s`;
}

/** Consecutive steps of equal kind and state, as one line each. */
export function groupSteps(steps: ActivityStep[]): { kind: string; state: string; count: number }[] {
  const groups: { kind: string; state: string; count: number }[] = [];
  for (const step of steps) {
    const last = groups.at(-1);
    if (last && last.kind === step.kind && last.state === step.state) last.count++;
    else groups.push({ kind: step.kind, state: step.state, count: 1 });
  }
  return groups;
}

function Elapsed({ since }: { since: number }) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);
  return <span>{formatDuration(now - since)}</span>;
}

export function ActivityLine({ run }: { run: ActivityRun | null | undefined }) {
  if (!run) return null;
  if (run.state === "running") {
    const step = run.steps.filter((s) => s.state === "running").at(-1);
    return (
      <p className="flex items-center gap-1.5 text-meta text-muted-foreground">
        <Loader2 size={12} className="animate-spin" aria-hidden />
        <span>{step ? (c.running[step.kind] ?? c.working) : c.working}</span>
        <Elapsed since={run.startedAtMs} />
      </p>
    );
  }
  const title =
    run.state === "interrupted" ? c.interrupted : run.state === "failed" ? c.failed : run.state === "stopped" ? c.stopped : c.workedFor(formatDuration((run.finishedAtMs ?? run.startedAtMs) - run.startedAtMs));
  const failed = run.steps.filter((s) => s.state === "failed").length;
  return (
    <details className="text-meta text-muted-foreground">
      <summary className="cursor-pointer">
        {title} · {c.actions(run.steps.length + run.omitted)}
        {failed > 0 && ` · ${c.failedCount(failed)}`}
      </summary>
      <ul className="ml-3 pt-1">
        {groupSteps(run.steps).map((group, index) => (
          <li key={index} className="flex items-center gap-1">
            {group.state === "finished" && <Check size={11} aria-hidden />}
            {c.steps[group.kind] ?? group.kind}
            {group.count > 1 && ` ×${group.count}`} · {c.outcomes[group.state] ?? group.state}
          </li>
        ))}
        {run.omitted > 0 && <li>{c.omitted(run.omitted)}</li>}
        {run.steps.length === 0 && run.omitted === 0 && <li>{c.none}</li>}
      </ul>
    </details>
  );
}
