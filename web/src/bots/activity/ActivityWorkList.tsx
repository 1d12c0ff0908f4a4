// The work a bot started in agent teams, grouped by where it stands, with a detail view per row
// that opens the work on the team map or in its changes.
import * as Collapsible from "@radix-ui/react-collapsible";
import { ArrowLeft, ChevronRight } from "lucide-react";
import { useState } from "react";
import { toast } from "sonner";
import type { BotSummary, BotWorkItem, BotWorkStatus } from "../../bindings/commands";
import { errorMessage } from "../../ipc/error-message";
import { useWorkspaceStore } from "../../stores/workspace-store";
import { buttonClass } from "../../workspace/dialogs/dialog-frame";
import { activityCopy } from "./ActivityCopy";
import { groupWork, worktreeLocation, type WorkGroup } from "./ActivityRules";
import { openWork, type WorkTarget } from "./ActivityWorkOpen";
import { useWork } from "./ActivityWorkStore";
import { BotAvatar } from "../shared/BotAvatar";

const c = activityCopy.work;

const DOT: Partial<Record<BotWorkStatus, string>> = {
  failed: "bg-destructive",
  done: "bg-live",
  working: "bg-live",
  needsYou: "bg-attention",
};

function StatusDot({ status }: { status: BotWorkStatus }) {
  return <span aria-hidden className={`inline-block size-2 shrink-0 rounded-full ${DOT[status] ?? "border border-muted-foreground"}`} />;
}

function useLocation() {
  const repos = useWorkspaceStore((s) => s.repos);
  const worktrees = useWorkspaceStore((s) => s.worktrees);
  return (path: string) => worktreeLocation(path, repos, worktrees);
}

function Row({ row, onOpen }: { row: BotWorkItem; onOpen(): void }) {
  const location = useLocation();
  return (
    <li>
      <button type="button" onClick={onOpen} className="flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left hover:bg-accent">
        <StatusDot status={row.status} />
        <span className="min-w-0 flex-1">
          <span className="block truncate">{row.task || row.role}</span>
          <span className="block truncate text-xs text-muted-foreground">{`${c.statuses[row.status]} · ${location(row.executionWorktree)}`}</span>
        </span>
        <ChevronRight size={14} className="shrink-0 text-muted-foreground" aria-hidden />
      </button>
    </li>
  );
}

type DetailProps = { bot: string; origin: string | null; row: BotWorkItem; unavailable: boolean; onBack(): void };

function WorkDetail({ bot, origin, row, unavailable, onBack }: DetailProps) {
  const location = useLocation();
  const [opening, setOpening] = useState(false);
  const blocked = opening || unavailable || row.status === "disconnected" || row.status === "unknown";
  const open = async (target: WorkTarget) => {
    setOpening(true);
    try {
      await openWork(bot, origin, row.id, target);
    } catch (failure) {
      toast.error(c.openFailed, { description: errorMessage(failure) });
    } finally {
      setOpening(false);
    }
  };
  return (
    <div className="space-y-3 p-3">
      <button type="button" onClick={onBack} className="flex items-center gap-1 text-xs text-muted-foreground hover:text-foreground">
        <ArrowLeft size={12} aria-hidden />
        {c.back}
      </button>
      <h3 className="font-medium">{row.task || row.role}</h3>
      <p className="flex items-center gap-2 text-xs text-muted-foreground">
        <StatusDot status={row.status} />
        {`${c.statuses[row.status]} · ${row.role}`}
      </p>
      <section>
        <h4 className="text-xs font-medium">{c.executionLocation}</h4>
        <p className="text-xs text-muted-foreground">{location(row.executionWorktree)}</p>
      </section>
      {row.teamWorktree !== row.executionWorktree && (
        <section>
          <h4 className="text-xs font-medium">{c.teamWorktree}</h4>
          <p className="text-xs text-muted-foreground">{location(row.teamWorktree)}</p>
        </section>
      )}
      {unavailable && <p className="text-xs text-muted-foreground">{c.unavailable}</p>}
      {row.acceptance && (
        <section>
          <h4 className="text-xs font-medium">{c.doneWhen}</h4>
          <p className="whitespace-pre-wrap text-xs">{row.acceptance}</p>
        </section>
      )}
      <div className="flex gap-2">
        <button type="button" className={buttonClass} disabled={blocked} onClick={() => void open("team")}>
          {c.openInTeam}
        </button>
        {row.reports.some((report) => report.hasChanges) && (
          <button type="button" className={buttonClass} disabled={blocked} onClick={() => void open("changes")}>
            {c.viewChanges}
          </button>
        )}
      </div>
      {row.reports.length > 0 && (
        <section>
          <h4 className="text-xs font-medium">{c.reports}</h4>
          {row.reports.map((report) => (
            <p key={report.id} className="mt-1 whitespace-pre-wrap text-xs">
              {report.body}
            </p>
          ))}
        </section>
      )}
    </div>
  );
}

type Props = {
  bot: Pick<BotSummary, "id" | "name" | "color">;
  origin: string | null;
  /** Hidden in a bot's own panel. */
  header?: boolean;
  compact?: boolean;
  /** In the work panel: the needs group's own title and the closed group folded. */
  inWorkPanel?: boolean;
  /** Only rows whose team worktree is this one. */
  worktree?: string | null;
  /** Without rows, says nothing (other activity is shown beside it). */
  quietWhenEmpty?: boolean;
};

export function ActivityWorkList({ bot, origin, header = true, compact = false, inWorkPanel = false, worktree = null, quietWhenEmpty = false }: Props) {
  const state = useWork(bot.id, origin);
  const [shown, setShown] = useState<string | null>(null);
  const rows = worktree === null ? state.rows : state.rows.filter((row) => row.teamWorktree === worktree);
  const detail = shown === null ? undefined : rows.find((row) => row.id === shown);
  if (detail) return <WorkDetail bot={bot.id} origin={origin} row={detail} unavailable={state.unavailable} onBack={() => setShown(null)} />;
  const needs = rows.filter((row) => row.status === "needsYou").length;
  const title = (group: WorkGroup) => (group === "needs" && inWorkPanel ? c.needsInPanel : c.groups[group]);
  return (
    <section className="space-y-2 p-2" aria-label={compact ? c.compactTitle : bot.name}>
      {header && (
        <header className="flex items-center gap-2 px-1">
          <BotAvatar name={bot.name} seed={bot.id} color={bot.color} />
          <span className="font-medium">{compact ? c.compactTitle : bot.name}</span>
          {needs > 0 && <span className="ml-auto text-xs text-attention">{c.needAttention(needs)}</span>}
        </header>
      )}
      {state.unavailable && <p className="px-1 text-xs text-muted-foreground">{c.unavailable}</p>}
      {state.loading && rows.length === 0 ? (
        <p className="px-1 text-xs text-muted-foreground">{c.reading}</p>
      ) : rows.length === 0 ? (
        !quietWhenEmpty && <p className="px-1 text-xs text-muted-foreground">{c.empty}</p>
      ) : (
        groupWork(rows).map(({ group, rows: grouped }) =>
          group === "closed" && inWorkPanel ? (
            <Collapsible.Root key={group}>
              <Collapsible.Trigger className="group flex items-center gap-1 px-1 text-xs font-medium text-muted-foreground hover:text-foreground">
                <ChevronRight size={12} className="transition-transform group-data-[state=open]:rotate-90" aria-hidden />
                {c.closedDisclosure(grouped.length)}
              </Collapsible.Trigger>
              <Collapsible.Content>
                <ul>
                  {grouped.map((row) => (
                    <Row key={row.id} row={row} onOpen={() => setShown(row.id)} />
                  ))}
                </ul>
              </Collapsible.Content>
            </Collapsible.Root>
          ) : (
            <div key={group}>
              <h4 className="px-1 text-xs font-medium text-muted-foreground">{title(group)}</h4>
              <ul>
                {grouped.map((row) => (
                  <Row key={row.id} row={row} onOpen={() => setShown(row.id)} />
                ))}
              </ul>
            </div>
          ),
        )
      )}
    </section>
  );
}
