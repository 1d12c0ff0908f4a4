// The checks of a pull request in check order, each with its state, its log on demand and its
// page on GitHub, and an agent offered to fix the failing ones.
import { Check, CircleDashed, CircleMinus, X } from "lucide-react";
import { useState } from "react";
import type { CheckLog, PullRequest, PullRequestCheck } from "../bindings/commands";
import { unwrapResult } from "../bindings/runtime";
import { errorMessage } from "../ipc/error-message";
import { commands } from "../ipc/ipc-result";
import { installedHarnesses, useAgentCatalogStore } from "../stores/agent-catalog-store";
import { usePresets } from "../terminal/presets";
import { failingChecksPrompt, hasLog, orderChecks } from "./checks";
import { fixAgentOf, startFixAgent } from "./fix-checks";
import { openLink } from "./open-link";
import { pullRequestCopy } from "./pull-request-copy";
import { Note, smallButton } from "./ui";

const copy = pullRequestCopy.checksTab;

const MARKS: Record<PullRequestCheck["state"], { icon: typeof Check; className: string }> = {
  failed: { icon: X, className: "text-[var(--diff-removed)]" },
  pending: { icon: CircleDashed, className: "text-[var(--attention)]" },
  passed: { icon: Check, className: "text-[var(--diff-added)]" },
  skipped: { icon: CircleMinus, className: "text-muted-foreground" },
};

type LogState = { status: "loading" } | { status: "ready"; log: CheckLog } | { status: "error"; message: string };

function CheckRow({ worktreePath, check }: { worktreePath: string; check: PullRequestCheck }) {
  const [log, setLog] = useState<LogState | null>(null);
  const mark = MARKS[check.state];
  const Icon = mark.icon;
  const toggleLog = async () => {
    if (log !== null) {
      setLog(null);
      return;
    }
    setLog({ status: "loading" });
    try {
      const read = await unwrapResult(commands.getCheckLog(worktreePath, check.detailsUrl ?? "", check.state === "failed"));
      setLog((current) => (current === null ? null : { status: "ready", log: read }));
    } catch (error) {
      setLog((current) => (current === null ? null : { status: "error", message: errorMessage(error) }));
    }
  };
  return (
    <li aria-label={check.name} className="flex flex-col gap-1 border-b border-hairline py-1.5">
      <div className="flex items-center gap-2">
        <Icon size={14} className={mark.className} aria-hidden />
        <span data-selectable className="min-w-0 flex-1 truncate">{check.name}</span>
        <span className="text-meta text-muted-foreground">{copy.states[check.state]}</span>
        {hasLog(check) && (
          <button type="button" aria-label={copy.logOf(check.name)} aria-expanded={log !== null} className={smallButton} onClick={() => void toggleLog()}>
            {log !== null ? copy.hideLog : copy.log}
          </button>
        )}
        {check.detailsUrl && (
          <button type="button" aria-label={copy.openOn(check.name)} className={smallButton} onClick={() => void openLink(check.detailsUrl ?? "")}>
            {copy.open}
          </button>
        )}
      </div>
      {log?.status === "loading" && <Note role="status">{copy.reading}</Note>}
      {log?.status === "error" && <Note tone="removed" role="alert">{copy.readFailed(log.message)}</Note>}
      {log?.status === "ready" && (
        <>
          {log.log.truncated && <Note>{copy.truncated}</Note>}
          {log.log.text === "" ? (
            <Note>{copy.empty}</Note>
          ) : (
            <pre
              data-selectable
              aria-label={copy.logText(check.name)}
              className="max-h-64 overflow-auto rounded bg-muted p-2 font-mono text-meta whitespace-pre"
            >
              {log.log.text}
            </pre>
          )}
        </>
      )}
    </li>
  );
}

export function ChecksTab({ worktreePath, pr }: { worktreePath: string; pr: PullRequest }) {
  const entries = useAgentCatalogStore((s) => s.entries);
  const agent = fixAgentOf(usePresets(), installedHarnesses(entries));
  const anyFailed = pr.checks.some((c) => c.state === "failed");
  return (
    <section aria-label={copy.heading} className="flex flex-col gap-2">
      <h3 className="font-medium">{copy.heading}</h3>
      {pr.checks.length === 0 ? (
        <Note>{copy.none}</Note>
      ) : (
        <>
          {anyFailed && agent && (
            <button type="button" title={copy.fixHint} className={`${smallButton} self-start`} onClick={() => void startFixAgent(worktreePath, agent, failingChecksPrompt(pr))}>
              {copy.fix}
            </button>
          )}
          <ul>
            {orderChecks(pr.checks).map((check, index) => (
              <CheckRow key={`${index}:${check.name}`} worktreePath={worktreePath} check={check} />
            ))}
          </ul>
        </>
      )}
    </section>
  );
}
