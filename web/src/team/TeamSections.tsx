// The team content of the context panel: the overview's agents, questions and latest activity,
// and a picked member's details with its task, latest report and the files of its turn.
import { ArrowLeft, Bot, ChevronRight, Maximize2, X } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { ActivityWorkList } from "../bots/activity/ActivityWorkList";
import { useBotsStore } from "../bots/page/bots-store";
import { installedHarnesses, useAgentCatalogStore } from "../stores/agent-catalog-store";
import { useRightPanelStore } from "../stores/right-panel-store";
import { useTerminalStore } from "../stores/terminal-store";
import { AgentBrandIcon } from "../workspace/AgentBrandIcon";
import { type ActivityKind, type Member, type MemberStatus } from "./member-status";
import { openTurnFile, OPENS_IN_CHANGES, useQuestions, useTurnChanges } from "./team-context";
import { teamCopy } from "./team-copy";
import { statusSetupText, UnknownStatusButton, useStatusNeedsSetup } from "./StatusSetupHint";
import { MemberIcon, StatusIcon, statusText } from "./team-icons";
import { engineLabel, latestActivity, timeSince } from "./team-labels";
import { taskText, useTeamStore } from "./team-store";
import type { QueryView } from "./team-types";

const c = teamCopy.context;

function useClock(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 30_000);
    return () => clearInterval(timer);
  }, []);
  return now;
}

const activityStatus = (kind: ActivityKind): MemberStatus => (kind === "done" || kind === "failed" || kind === "needsYou" ? kind : "idle");

function QuestionRows({ questions, members }: { questions: QueryView[]; members: Member[] }) {
  const roleOf = (id: string) => members.find((x) => x.id === id)?.role ?? id;
  return (
    <ul className="flex flex-col gap-1">
      {questions.map(({ query, display }) => (
        <li key={query.id} className="flex items-center gap-2 px-2 text-meta">
          <span className="min-w-0 flex-1 truncate">{c.asked(roleOf(query.askerId), roleOf(query.targetId))}</span>
          <span className={display === "needsYou" ? "text-attention" : "text-muted-foreground"}>{c.display[display]}</span>
        </li>
      ))}
    </ul>
  );
}

function useWorktreeMembers(worktree: string): Member[] {
  const all = useTeamStore((s) => s.members);
  return useMemo(() => all.filter((x) => x.worktree === worktree), [all, worktree]);
}

/** Agents, open questions and the latest activity of the selected worktree. */
export function TeamOverview({ worktree }: { worktree: string }) {
  const members = useWorktreeMembers(worktree);
  const sessions = useTerminalStore((s) => s.sessions);
  const questions = useQuestions(worktree);
  const now = useClock();
  const agents = members.filter((x) => x.kind === "agent");
  const needing = agents.filter((x) => x.status === "needsYou").length;
  const latest = latestActivity(members);
  const team = useTeamStore.getState;
  const installed = installedHarnesses(useAgentCatalogStore((s) => s.entries));
  return (
    <div className="flex flex-col gap-3 border-t border-hairline p-2">
      {agents.length > 0 && (
        <section aria-label={c.agents} className="flex flex-col gap-1">
          <h3 className="flex items-center gap-2 px-2 text-meta font-medium text-muted-foreground">
            {c.agents}
            {needing > 0 && <span className="text-attention">{c.needYou(needing)}</span>}
          </h3>
          {agents.map((agent) => {
            const listed = agent.sessionId !== null && sessions.some((s) => s.id === agent.sessionId);
            return (
              <div key={agent.id} className="flex items-center gap-1">
                <button
                  type="button"
                  aria-label={`${agent.role}, ${statusText(agent.status)}`}
                  title={agent.status === "unknown" && agent.harness !== null && !installed.has(agent.harness) ? statusSetupText(agent.harness) : undefined}
                  onClick={() => team().select(agent.id)}
                  className="flex min-w-0 flex-1 items-center gap-2 rounded-md px-2 py-1 text-left hover:bg-accent"
                >
                  {agent.harness !== null ? <AgentBrandIcon harness={agent.harness} size={14} /> : <Bot size={14} aria-hidden />}
                  <span className="min-w-0 flex-1 truncate">{agent.role}</span>
                  {/* A blank between the role and the status: the row's text reads as the words of its name. */}
                  {" "}
                  <StatusIcon status={agent.status} />
                  <span className="text-meta text-muted-foreground">{statusText(agent.status)}</span>
                </button>
                <button
                  type="button"
                  aria-label={c.focusOf(agent.role)}
                  title={c.focusOf(agent.role)}
                  disabled={!listed}
                  onClick={() =>
                    void team()
                      .revealMember(agent.id)
                      .then((visible) => visible && team().focusTerminal(agent.id))
                  }
                  className="flex size-6 items-center justify-center rounded-md text-muted-foreground hover:bg-accent disabled:opacity-40"
                >
                  <Maximize2 size={12} />
                </button>
              </div>
            );
          })}
        </section>
      )}
      {questions.length > 0 && (
        <section aria-label={c.questions} className="flex flex-col gap-1">
          <h3 className="px-2 text-meta font-medium text-muted-foreground">{c.questions}</h3>
          <QuestionRows questions={questions} members={members} />
        </section>
      )}
      {latest && (
        <section aria-label={c.latestActivity} className="flex flex-col gap-1">
          <h3 className="px-2 text-meta font-medium text-muted-foreground">{c.latestActivity}</h3>
          <div className="flex items-center gap-2 px-2 text-meta">
            <StatusIcon status={activityStatus(latest.activity.kind)} />
            <span className="min-w-0 flex-1 truncate" data-selectable>
              {`${latest.role} ${latest.activity.text}`}
            </span>
            <span className="shrink-0 text-muted-foreground">{timeSince(latest.activity.at, now)}</span>
          </div>
        </section>
      )}
    </div>
  );
}

function TurnFiles({ member }: { member: Member }) {
  const message = member.lastMessage;
  const changes = useTurnChanges(message?.id ?? null, message?.kind ?? null);
  const [open, setOpen] = useState(false);
  // The toggle is there only when the turn lists files.
  if (changes === null || changes.files.length === 0) return null;
  const worktree = member.executionWorktree ?? member.worktree;
  const counts = Object.keys(c.kinds)
    .map((kind) => [kind, changes.files.filter((f) => f.kind === kind).length] as const)
    .filter(([, count]) => count > 0)
    .map(([kind, count]) => `${count} ${kind}`)
    .join(", ");
  return (
    <div className="flex flex-col gap-1">
      <button type="button" aria-expanded={open} onClick={() => setOpen(!open)} className="flex items-center gap-1.5 rounded px-1 py-0.5 text-left hover:bg-accent">
        <span className="flex-1">{c.filesFromTurn}</span>
        <span className="tabular-nums text-muted-foreground">{changes.files.length}</span>
        <ChevronRight size={12} className={open ? "rotate-90" : ""} />
      </button>
      {open && (
        <div className="flex flex-col gap-1 pl-1 text-meta">
          <span className="truncate text-muted-foreground" title={worktree}>
            {c.worktree(worktree)}
          </span>
          <h4 className="font-medium">{c.changedInTurn}</h4>
          {changes.shared && <p className="text-muted-foreground">{c.shared}</p>}
          {changes.files.length === 0 ? (
            <p className="text-muted-foreground">{c.noFiles}</p>
          ) : (
            <ul className="flex flex-col gap-0.5">
              {changes.files.map((file) => (
                <li key={`${file.kind}:${file.path}`} className="flex gap-2">
                  <span className="w-16 shrink-0 text-muted-foreground">{c.kinds[file.kind] ?? file.kind}</span>
                  {OPENS_IN_CHANGES.has(file.kind) ? (
                    <button
                      type="button"
                      aria-label={c.openInChanges(file.path)}
                      title={c.openInChanges(file.path)}
                      onClick={() => openTurnFile(worktree, file)}
                      className="min-w-0 truncate text-left hover:underline"
                    >
                      {file.path}
                    </button>
                  ) : (
                    <span className="min-w-0 truncate">{file.path}</span>
                  )}
                </li>
              ))}
            </ul>
          )}
          {changes.truncated && <p className="text-muted-foreground">{c.truncated}</p>}
          <span className="sr-only">{counts}</span>
        </div>
      )}
    </div>
  );
}

/** The picked member: its task, its latest report with the files of that turn, and its questions. */
export function MemberDetails({ member }: { member: Member }) {
  const presets = useAgentCatalogStore((s) => s.presets);
  const open = useTeamStore((s) => s.openIds.includes(member.id));
  const focused = useTeamStore((s) => s.focusedTerminalId === member.id);
  const listed = useTerminalStore((s) => member.sessionId !== null && s.sessions.some((x) => x.id === member.sessionId));
  const members = useWorktreeMembers(member.worktree);
  const questions = useQuestions(member.worktree).filter((q) => q.query.askerId === member.id || q.query.targetId === member.id);
  const team = useTeamStore.getState;
  const bot = member.kind === "bot";
  const bots = useBotsStore((s) => s.bots);
  const loadedBot = bot ? bots?.find((b) => b.id === member.botId) : undefined;
  const engine = engineLabel(member, presets, bots);
  const needsSetup = useStatusNeedsSetup(member.harness);
  return (
    <>
      <div className="flex items-center gap-1.5 border-b border-hairline px-2 py-2">
        <button
          type="button"
          aria-label={teamCopy.context.back}
          title={teamCopy.context.back}
          onClick={() => team().showDetails(null)}
          className="flex size-6 items-center justify-center rounded-md text-muted-foreground hover:bg-accent"
        >
          <ArrowLeft size={14} />
        </button>
        <MemberIcon member={member} />
        <div className="min-w-0 flex-1">
          <h3 className="truncate font-medium">{member.role}</h3>
          {engine !== "" && <p className="truncate text-meta text-muted-foreground">{engine}</p>}
        </div>
        <button
          type="button"
          aria-label={teamCopy.context.closePanel}
          title={teamCopy.context.closePanel}
          onClick={() => useRightPanelStore.getState().toggle(true)}
          className="flex size-6 items-center justify-center rounded-md text-muted-foreground hover:bg-accent"
        >
          <X size={14} />
        </button>
      </div>
      <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-auto p-3">
        <div className="flex items-center gap-1.5">
          <StatusIcon status={member.status} />
          {member.status === "unknown" && needsSetup && member.harness !== null ? (
            <UnknownStatusButton harness={member.harness} text={statusText(member.status)} />
          ) : (
            <span>{statusText(member.status)}</span>
          )}
        </div>
        <section aria-label={c.task} className="flex flex-col gap-1.5">
          <h4 className="text-meta font-medium text-muted-foreground">{c.task}</h4>
          <p data-selectable className="whitespace-pre-wrap">
            {taskText(member)}
          </p>
          <div className="flex gap-2">
            <button
              type="button"
              onClick={() => {
                if (open) team().closeTerminal(member.id);
                else {
                  team().select(member.id);
                  team().openTerminal(member.id);
                }
              }}
              className="rounded-md border border-input px-2 py-0.5 hover:bg-accent"
            >
              {bot ? (open ? teamCopy.card.closeChat : teamCopy.card.openChat) : open ? teamCopy.card.closeTerminal : teamCopy.card.openTerminal}
            </button>
            {open && member.kind === "agent" && listed && (
              <button type="button" onClick={() => team().focusTerminal(focused ? null : member.id)} className="rounded-md border border-input px-2 py-0.5 hover:bg-accent">
                {focused ? teamCopy.card.exitFocus : teamCopy.card.focusTerminal}
              </button>
            )}
          </div>
        </section>
        <section aria-label={c.lastReportOf(member.role)} className="flex flex-col gap-1.5">
          <h4 className="text-meta font-medium text-muted-foreground">{c.latestReport}</h4>
          <p data-selectable className="whitespace-pre-wrap">
            {member.lastMessage?.body ?? c.noReport}
          </p>
          {/* Each member's toggle starts closed. */}
          <TurnFiles key={member.id} member={member} />
        </section>
        {questions.length > 0 && (
          <section aria-label={c.questions} className="flex flex-col gap-1">
            <h4 className="text-meta font-medium text-muted-foreground">{c.questions}</h4>
            <QuestionRows questions={questions} members={members} />
          </section>
        )}
        {loadedBot && <ActivityWorkList bot={loadedBot} origin={null} compact worktree={member.worktree} />}
      </div>
    </>
  );
}
