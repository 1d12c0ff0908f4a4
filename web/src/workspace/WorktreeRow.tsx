// One worktree in the projects panel: status dot, label, marks, actions and its agent strip.
import * as ContextMenu from "@radix-ui/react-context-menu";
import { AlertTriangle, Check, CircleHelp, Lock, MoreHorizontal, Server, TriangleAlert, X } from "lucide-react";
import type { MouseEvent, ReactNode } from "react";
import type { WorktreeInfo } from "../ipc/types";
import { uiCopy } from "../lib/ui-copy";
import { useDialogStore } from "../stores/dialog-store";
import { AgentBrandIcon } from "./AgentBrandIcon";
import { MenuContent, MenuItem, MenuRoot, MenuTrigger } from "./menu";
import { showWorktree } from "./panel-state";
import { agentMark, agentStrip, worktreeLabel } from "./sidebar-model";
import type { SidebarSession } from "./terminal-sessions";
import { isRemoteWorktreePath } from "./worktree-key";
import { knownHarness, openAgentSettings, statusSetupText, useStatusNeedsSetup } from "../team/StatusSetupHint";
import { teamCopy } from "../team/team-copy";

const copy = uiCopy.worktree;
const ITEM = "flex cursor-default select-none items-center gap-2 rounded-sm px-2 py-1.5 outline-none data-[highlighted]:bg-accent";

function AgentMarkIcon({ session }: { session: SidebarSession }) {
  switch (agentMark(session)) {
    case "succeeded":
    case "done":
      return <Check size={12} className="text-live" aria-hidden />;
    case "failed":
      return <X size={12} className="text-destructive" aria-hidden />;
    case "working":
      return <span aria-hidden className="size-2.5 animate-spin rounded-full border border-agent border-t-transparent" />;
    case "needsYou":
      return <AlertTriangle size={12} className="text-attention" aria-hidden />;
    case "unknown":
      return <CircleHelp size={12} className="text-muted-foreground" aria-hidden />;
    default:
      return <span aria-hidden className="size-1.5 rounded-full bg-foreground" />;
  }
}

/** The mark of one agent; an Unknown one whose hooks are off says why and opens their settings. */
function AgentMarkChip({ session }: { session: SidebarSession }) {
  const harness = knownHarness(session.harness);
  const needsSetup = useStatusNeedsSetup(harness);
  if (agentMark(session) !== "unknown" || !needsSetup || harness === null) return <AgentMarkIcon session={session} />;
  const tooltip = `${statusSetupText(harness)} ${teamCopy.statusSetup.select}`;
  return (
    <button
      type="button"
      title={tooltip}
      aria-label={tooltip}
      onClick={(event) => {
        event.stopPropagation();
        openAgentSettings(harness);
      }}
      className="flex rounded-sm hover:text-foreground"
    >
      <AgentMarkIcon session={session} />
    </button>
  );
}

function AgentStrip({ sessions, path }: { sessions: SidebarSession[]; path: string }) {
  const strip = agentStrip(sessions, path);
  if (strip.total === 0) return null;
  return (
    <div role="group" aria-label={uiCopy.agent.strip(strip.total, strip.running)} className="ml-6 flex items-center gap-1 pb-1">
      {strip.chips.map((session) => (
        <span key={session.id} className="flex items-center gap-0.5 rounded-sm bg-muted px-1 py-0.5">
          <AgentMarkChip session={session} />
          <AgentBrandIcon harness={session.harness} size={12} />
        </span>
      ))}
      {strip.more > 0 && <span className="text-meta text-muted-foreground">{uiCopy.agent.more(strip.more)}</span>}
    </div>
  );
}

/**
 * The worktree's actions, as the actions menu and as the row's context menu: none for the main
 * local worktree, only Preview for a remote main one.
 */
function useActions(repoId: string, worktree: WorktreeInfo) {
  const dialogs = useDialogStore();
  const remote = isRemoteWorktreePath(worktree.path);
  const actions: { label: string; destructive?: boolean; run: () => void }[] = [];
  if (remote) actions.push({ label: copy.preview, run: () => dialogs.askWorktreePreview({ repoId, worktree }) });
  if (!worktree.isMain) {
    actions.push({ label: copy.runCommand, run: () => dialogs.askCustomCommand({ worktreePath: worktree.path }) });
    actions.push({ label: copy.remove, destructive: true, run: () => dialogs.askRemoveWorktree({ repoId, worktree }) });
  }
  return actions;
}

export function WorktreeRow({
  repoId,
  worktree,
  selected,
  runningTerminals,
  sessions,
}: {
  repoId: string;
  worktree: WorktreeInfo;
  selected: boolean;
  runningTerminals: number;
  sessions: SidebarSession[];
}) {
  const label = worktreeLabel(worktree);
  const actions = useActions(repoId, worktree);
  const remote = isRemoteWorktreePath(worktree.path);
  const select = () => showWorktree(worktree.path);
  const onCardClick = (event: MouseEvent<HTMLDivElement>) => {
    const nested = (event.target as Element).closest("button, a, [role]");
    if (nested && nested !== event.currentTarget && !nested.hasAttribute("data-row-main")) return;
    select();
  };
  const card: ReactNode = (
    <div
      onClick={onCardClick}
      className={`group/row flex items-center gap-1.5 rounded-md px-2 py-1 ${selected ? "bg-sidebar-accent" : "hover:bg-sidebar-accent/60"}`}
    >
      <span
        aria-hidden
        className={`size-2 shrink-0 rounded-full ${runningTerminals > 0 ? "bg-live" : "border border-muted-foreground"}`}
      />
      <button
        type="button"
        data-tree-button
        data-row-main
        aria-current={selected ? "true" : undefined}
        onClick={select}
        className="flex min-w-0 flex-1 items-center gap-1.5 text-left"
      >
        <span className={`truncate ${label.detached ? "italic" : ""}`}>{label.text}</span>
        <span className="sr-only">{copy.runningTerminals(runningTerminals)}</span>
      </button>
      {remote && worktree.destination && (
        <span role="img" aria-label={copy.ssh(worktree.destination.label)} title={copy.ssh(worktree.destination.label)}>
          <Server size={12} aria-hidden className="text-muted-foreground" />
        </span>
      )}
      {worktree.isMain && <span className="text-meta text-muted-foreground">{copy.primary}</span>}
      {worktree.prunable && (
        <span role="img" aria-label={copy.missing} title={copy.missing}>
          <TriangleAlert size={12} aria-hidden className="text-attention" />
        </span>
      )}
      {worktree.locked && (
        <span role="img" aria-label={copy.locked} title={copy.locked}>
          <Lock size={12} aria-hidden className="text-muted-foreground" />
        </span>
      )}
      {actions.length > 0 && (
        <MenuRoot>
          <MenuTrigger asChild>
            <button
              type="button"
              aria-label={copy.actions(label.text)}
              className="flex size-5 shrink-0 items-center justify-center rounded-sm text-muted-foreground opacity-0 hover:text-foreground focus:opacity-100 group-hover/row:opacity-100 data-[state=open]:opacity-100"
            >
              <MoreHorizontal size={14} />
            </button>
          </MenuTrigger>
          <MenuContent label={copy.actions(label.text)}>
            {actions.map((action) => (
              <MenuItem key={action.label} destructive={action.destructive} onSelect={action.run}>
                {action.label}
              </MenuItem>
            ))}
          </MenuContent>
        </MenuRoot>
      )}
    </div>
  );
  return (
    <li>
      {actions.length > 0 ? (
        <ContextMenu.Root>
          <ContextMenu.Trigger asChild>{card}</ContextMenu.Trigger>
          <ContextMenu.Portal>
            <ContextMenu.Content aria-label={copy.actions(label.text)} className="z-50 min-w-[180px] rounded-md border bg-popover p-1 text-popover-foreground shadow-lg">
              {actions.map((action) => (
                <ContextMenu.Item key={action.label} onSelect={action.run} className={`${ITEM} ${action.destructive ? "text-destructive" : ""}`}>
                  {action.label}
                </ContextMenu.Item>
              ))}
            </ContextMenu.Content>
          </ContextMenu.Portal>
        </ContextMenu.Root>
      ) : (
        card
      )}
      <AgentStrip sessions={sessions} path={worktree.path} />
    </li>
  );
}
