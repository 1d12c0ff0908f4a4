// A worktree's terminals: one tab per session (its title, else its shell, and its state), the
// active session's view, and the New terminal menu of presets (the shell and the agents whose
// hooks are installed).
import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import { ChevronDown, Moon, Plus, SquareTerminal, X } from "lucide-react";
import { toast } from "sonner";
import { errorMessage } from "../ipc/error-message";
import type { TerminalInfo, TerminalPreset } from "../ipc/types";
import { menuPresets, useAgentCatalogStore } from "../stores/agent-catalog-store";
import { useRightPanelStore } from "../stores/right-panel-store";
import { useTerminalStore } from "../stores/terminal-store";
import { WORKTREE_ATTRIBUTE } from "./terminal-hosts";
import { usePresets } from "./presets";
import { useWorktreeSessions } from "./selectors";
import { hibernateWithNotice, openTerminalWithCommand, presetLaunchLine, requestCloseTerminal } from "./terminal-actions";
import { terminalCopy } from "./terminal-copy";
import { TerminalView } from "./TerminalView";

const t = terminalCopy.tabs;

export function tabName(session: TerminalInfo): string {
  return session.title ?? session.shell;
}

/** The state a tab shows beside its name, or null for a running shell. */
export function tabState(session: TerminalInfo): string | null {
  if (session.restorable) return t.restorable;
  if (!session.running) return t.exited(session.exitCode);
  if (session.hibernated) return t.hibernated;
  if (session.harness !== null && session.agentStatus !== null) return t.status[session.agentStatus];
  return null;
}

async function startPreset(worktreePath: string, preset: TerminalPreset): Promise<void> {
  let line: string | null;
  try {
    line = await presetLaunchLine(preset);
  } catch (error) {
    toast.error(terminalCopy.startFailed, { description: errorMessage(error) });
    return;
  }
  await openTerminalWithCommand(worktreePath, line);
}

function NewTerminalMenu({ worktreePath }: { worktreePath: string }) {
  // The shell and the agents whose hooks are installed.
  const entries = useAgentCatalogStore((s) => s.entries);
  const presets = menuPresets(usePresets(), entries);
  return (
    <div className="flex shrink-0 items-center">
      <button
        type="button"
        aria-label={t.newTerminal}
        title={t.newTerminal}
        onClick={() => void openTerminalWithCommand(worktreePath, null)}
        className="flex h-7 items-center rounded-l-md px-1.5 text-muted-foreground hover:bg-accent hover:text-foreground"
      >
        <Plus size={16} />
      </button>
      <DropdownMenu.Root>
        <DropdownMenu.Trigger
          aria-label={t.newTerminalMenu}
          className="flex h-7 items-center rounded-r-md px-1 text-muted-foreground hover:bg-accent hover:text-foreground"
        >
          <ChevronDown size={14} />
        </DropdownMenu.Trigger>
        <DropdownMenu.Portal>
          <DropdownMenu.Content align="end" className="z-50 min-w-40 rounded-md border bg-popover p-1 text-popover-foreground">
            {presets.map((preset) => (
              <DropdownMenu.Item
                key={preset.id}
                onSelect={() => void startPreset(worktreePath, preset)}
                className="cursor-default rounded px-2 py-1 outline-none data-[highlighted]:bg-accent"
              >
                {preset.label}
              </DropdownMenu.Item>
            ))}
          </DropdownMenu.Content>
        </DropdownMenu.Portal>
      </DropdownMenu.Root>
    </div>
  );
}

function Tab({ session, selected, onSelect }: { session: TerminalInfo; selected: boolean; onSelect: () => void }) {
  const name = tabName(session);
  const state = tabState(session);
  return (
    <div
      className={`group flex h-8 max-w-56 shrink-0 items-center gap-1 border-b-2 pr-1 pl-2 ${selected ? "border-agent text-foreground" : "border-transparent text-muted-foreground hover:text-foreground"}`}
    >
      <button type="button" role="tab" aria-selected={selected} onClick={onSelect} className="flex min-w-0 items-center gap-1.5">
        <SquareTerminal size={14} className="shrink-0" />
        <span className="truncate">{name}</span>
        {state && <span className="shrink-0 text-meta text-muted-foreground">{state}</span>}
      </button>
      {session.running && !session.hibernated && (
        <button
          type="button"
          aria-label={t.hibernate(name)}
          title={t.hibernate(name)}
          onClick={() => void hibernateWithNotice(session.id)}
          className="rounded p-0.5 opacity-0 group-hover:opacity-100 focus-visible:opacity-100 hover:bg-accent"
        >
          <Moon size={12} />
        </button>
      )}
      <button
        type="button"
        aria-label={t.closeTab(name)}
        title={t.closeTab(name)}
        onClick={() => requestCloseTerminal(session.id)}
        className="rounded p-0.5 hover:bg-accent"
      >
        <X size={12} />
      </button>
    </div>
  );
}

export function TeamArea({ worktreePath, active }: { worktreePath: string; active: boolean }) {
  const sessions = useWorktreeSessions(worktreePath);
  const chosen = useTerminalStore((s) => s.activeByWorktree[worktreePath]);
  const setActive = useTerminalStore((s) => s.setActive);
  const current = sessions.find((s) => s.id === chosen) ?? sessions[0] ?? null;
  const attributes = { [WORKTREE_ATTRIBUTE]: worktreePath };
  // The context panel floats over the right of the page: its toggle always, the panel while docked open.
  const dockedOpen = useRightPanelStore((s) => s.dockedOpen);
  const reserve = dockedOpen ? "pr-[calc(230px+2.75rem)] min-[1001px]:pr-[calc(246px+2.75rem)] min-[1121px]:pr-[calc(282px+2.75rem)]" : "";

  const select = (session: TerminalInfo) => {
    setActive(worktreePath, session.id);
    if (session.agentStatus === "done") useTerminalStore.getState().markSeen(session.id);
    useTerminalStore.getState().requestFocus(session.id);
  };

  return (
    <section {...attributes} hidden={!active} aria-label={t.label} className={`flex h-full min-h-0 flex-col ${reserve}`}>
      <div className={`flex shrink-0 items-center gap-1 border-b border-hairline pl-1 ${dockedOpen ? "pr-1" : "pr-10"}`}>
        <div role="tablist" aria-label={t.label} className="flex min-w-0 flex-1 items-center overflow-x-auto">
          {sessions.map((session) => (
            <Tab key={session.id} session={session} selected={session.id === current?.id} onSelect={() => select(session)} />
          ))}
        </div>
        <NewTerminalMenu worktreePath={worktreePath} />
      </div>
      <div className="min-h-0 flex-1">
        {current ? (
          <TerminalView key={current.id} terminalId={current.id} active={active} />
        ) : (
          <p className="flex h-full items-center justify-center text-muted-foreground">{t.empty}</p>
        )}
      </div>
    </section>
  );
}
