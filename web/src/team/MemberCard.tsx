// One member on the team map: a closed card that summarises it, or an open card with its live
// terminal; with the handles that draw lines, the resize grips and the member's context menu.
import * as ContextMenu from "@radix-ui/react-context-menu";
import { ChevronRight, Maximize2, Minimize2, Moon, SquareTerminal, X } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent, type PointerEvent, type ReactNode } from "react";
import { isMacPlatform, shortcutLabel } from "../app/shortcuts";
import { BotMemberBody } from "../bots/conversation/BotMemberBody";
import { useBotsStore } from "../bots/page/bots-store";
import type { TerminalInfo, TerminalPreset } from "../ipc/types";
import { useTerminalStore } from "../stores/terminal-store";
import { hibernateWithNotice } from "../terminal/terminal-actions";
import { terminalCopy } from "../terminal/terminal-copy";
import { TerminalView } from "../terminal/TerminalView";
import { isPlainShell, type Member } from "./member-status";
import { teamCopy } from "./team-copy";
import { UnknownStatusButton, useStatusNeedsSetup } from "./StatusSetupHint";
import { MemberIcon, StatusIcon, statusText } from "./team-icons";
import { engineLabel, runningForLabel } from "./team-labels";
import type { HandleSide } from "./team-rules";
import { taskText, useTeamStore } from "./team-store";
import { Tip } from "../workspace/menu";

const c = teamCopy.card;
const MENU_ITEM = "flex cursor-default items-center gap-2 rounded px-2 py-1 outline-none data-[highlighted]:bg-accent data-[disabled]:opacity-50";

export type GripKind = "right" | "bottom" | "corner";

export type MemberCardProps = {
  member: Member;
  session: TerminalInfo | undefined;
  presets: TerminalPreset[];
  now: number;
  hasChildren: boolean;
  expanded: boolean;
  selected: boolean;
  open: boolean;
  active: boolean;
  onScreen: boolean;
  resizeLive: boolean;
  focused: boolean;
  onHandleDown: (side: HandleSide, event: PointerEvent) => void;
  onGripDown: (grip: GripKind, event: PointerEvent) => void;
};

function Handle({ side, onDown, hover }: { side: HandleSide; onDown: (side: HandleSide, event: PointerEvent) => void; hover: boolean }) {
  const place: Record<HandleSide, string> = {
    top: "left-1/2 -top-1 -translate-x-1/2",
    bottom: "left-1/2 -bottom-1 -translate-x-1/2",
    left: "top-1/2 -left-1 -translate-y-1/2",
    right: "top-1/2 -right-1 -translate-y-1/2",
  };
  return (
    <span
      data-handle={side}
      aria-hidden
      onPointerDown={(event) => {
        if (event.button !== 0) return;
        event.stopPropagation();
        onDown(side, event);
      }}
      className={`absolute z-10 size-2 cursor-crosshair rounded-full border border-ring bg-card ${place[side]} ${hover ? "opacity-0 group-hover/card:opacity-100 group-focus-within/card:opacity-100" : ""}`}
    />
  );
}

function IconButton({ label, onClick, children, tip }: { label: string; onClick: () => void; children: ReactNode; tip?: string }) {
  return (
    <Tip label={tip ?? label}>
      <button
        type="button"
        aria-label={label}
        onClick={(event) => {
          event.stopPropagation();
          onClick();
        }}
        className="flex size-6 shrink-0 items-center justify-center rounded-md text-muted-foreground hover:bg-accent hover:text-foreground"
      >
        {children}
      </button>
    </Tip>
  );
}

export function MemberCard(props: MemberCardProps) {
  const { member, session, presets, now, hasChildren, expanded, selected, open, active, onScreen, resizeLive, focused } = props;
  const team = useTeamStore.getState;
  const cardRef = useRef<HTMLDivElement>(null);
  const reviving = useTeamStore((s) => s.reviving.includes(member.id));
  const shell = isPlainShell(member);
  const [menuAt, setMenuAt] = useState(0);
  const status = statusText(member.status);
  const needsSetup = useStatusNeedsSetup(member.harness);
  const running = runningForLabel(member, session, now);
  const engine = engineLabel(member, presets, useBotsStore((s) => s.bots));
  const bot = member.kind === "bot";
  const sessionListed = member.kind === "agent" && session !== undefined;
  const mac = isMacPlatform(navigator.userAgent);

  // A card that becomes selected, open and active takes the focus when it is elsewhere.
  useEffect(() => {
    if (!selected || !open || !active || !cardRef.current) return;
    if (!cardRef.current.contains(document.activeElement)) cardRef.current.focus({ preventScroll: true });
  }, [selected, open, active]);

  const openCard = () => {
    team().select(member.id);
    team().openTerminal(member.id);
  };
  const closeCard = () => {
    team().closeTerminal(member.id);
    requestAnimationFrame(() => cardRef.current?.focus({ preventScroll: true }));
  };

  // Events from the card's menu reach it through the portal; only its own elements count.
  const own = (target: EventTarget) => target instanceof Node && cardRef.current?.contains(target) === true;

  const onClick = (event: React.MouseEvent) => {
    if (!own(event.target) || (event.target as Element).closest("button")) return;
    const inTerminal = (event.target as Element).closest(".terminal-view") !== null;
    team().select(member.id, { revealContext: !inTerminal });
  };

  // Shift+Escape closes the open card from anywhere inside it: taken on the way down, before the
  // terminal, which stops the keys it handles.
  const onKeyDownCapture = (event: KeyboardEvent) => {
    if (!open || event.key !== "Escape" || !event.shiftKey || !own(event.target)) return;
    event.preventDefault();
    event.stopPropagation();
    if (focused) team().focusTerminal(null);
    closeCard();
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (!own(event.target)) return;
    if (open && event.key === "Escape" && !(event.target as Element).closest(".terminal-view")) {
      if (focused) return;
      event.preventDefault();
      event.stopPropagation();
      closeCard();
      return;
    }
    if (event.target !== event.currentTarget) return;
    if (event.key === "Enter") {
      event.preventDefault();
      openCard();
      // The terminal's input is no tab stop: Enter on its card is the keyboard's way in, also when
      // the card was open and selected already, or the keyboard had left it.
      if (sessionListed && member.sessionId) useTerminalStore.getState().requestFocus(member.sessionId);
    } else if (event.key === "ContextMenu" || (event.key === "F10" && event.shiftKey)) {
      event.preventDefault();
      const box = cardRef.current?.getBoundingClientRect();
      if (box) {
        cardRef.current?.dispatchEvent(
          new MouseEvent("contextmenu", { bubbles: true, clientX: box.left + box.width / 2, clientY: box.top + box.height / 2 }),
        );
        setMenuAt(menuAt + 1);
      }
    } else if (event.altKey && member.parentId !== null && (event.key === "ArrowDown" || event.key === "ArrowUp")) {
      event.preventDefault();
      const rows = useTeamStore.getState().extraRows[member.id] ?? 0;
      team().setExtraRows(member.id, rows + (event.key === "ArrowDown" ? 1 : -1));
    }
  };

  const header = (
    <div className="flex min-w-0 items-center gap-1.5">
      {hasChildren && (
        <button
          type="button"
          aria-label={expanded ? c.collapse(member.role) : c.expand(member.role)}
          aria-expanded={expanded}
          onClick={(event) => {
            event.stopPropagation();
            void team().toggle(member.id);
          }}
          className="flex size-5 shrink-0 items-center justify-center rounded text-muted-foreground hover:bg-accent"
        >
          <ChevronRight size={14} className={`transition-transform ${expanded ? "rotate-90" : ""}`} />
        </button>
      )}
      <MemberIcon member={member} />
      <span className="min-w-0 flex-1 truncate font-semibold">{member.role}</span>
      {engine !== "" && <span className="max-w-[60%] shrink-0 truncate text-meta text-muted-foreground">{engine}</span>}
    </div>
  );

  const body = open ? (
    <div className="flex h-full min-h-0 flex-col">
      <div
        className="flex shrink-0 items-center gap-1 border-b border-hairline px-2 py-1"
        onDoubleClick={() => {
          team().select(member.id);
          if (sessionListed && member.sessionId) useTerminalStore.getState().requestFocus(member.sessionId);
        }}
      >
        <div className="min-w-0 flex-1">{header}</div>
        {sessionListed && (
          <button
            type="button"
            aria-label={focused ? c.exitFocus : c.focusTerminal}
            title={`${focused ? c.exitFocus : c.focusTerminal} (${shortcutLabel("toggleTerminalFocus", mac)})`}
            aria-keyshortcuts={mac ? "Meta+Shift+F" : "Control+Shift+F"}
            data-focus-toggle
            onClick={(event) => {
              event.stopPropagation();
              team().focusTerminal(focused ? null : member.id);
            }}
            className="flex size-6 shrink-0 items-center justify-center rounded-md text-muted-foreground hover:bg-accent hover:text-foreground"
          >
            {focused ? <Minimize2 size={13} /> : <Maximize2 size={13} />}
          </button>
        )}
        {sessionListed && session.running && !session.hibernated && (
          <IconButton label={terminalCopy.tabs.hibernate(member.role)} onClick={() => void hibernateWithNotice(session.id)}>
            <Moon size={13} />
          </IconButton>
        )}
        {sessionListed && session.hibernated && <span className="shrink-0 text-meta text-muted-foreground">{terminalCopy.tabs.hibernated}</span>}
        <IconButton
          label={bot ? c.closeChat : c.closeTerminal}
          onClick={() => {
            if (focused) team().focusTerminal(null);
            closeCard();
          }}
        >
          <X size={14} />
        </IconButton>
      </div>
      <div className="min-h-0 flex-1" data-card-body>
        {sessionListed && member.sessionId ? (
          <TerminalView
            terminalId={member.sessionId}
            active={active}
            focused={selected}
            inView={onScreen}
            resizeLive={resizeLive}
            inputLabel={c.terminalInput(member.role)}
          />
        ) : bot && member.botId !== null ? (
          <BotMemberBody memberKey={member.id} botId={member.botId} role={member.role} onScreen={onScreen} />
        ) : bot ? null : (
          <div className="flex h-full flex-col items-center justify-center gap-2 p-4 text-center">
            <p>{shell ? c.shellEnded : c.terminalClosed}</p>
            <button
              type="button"
              disabled={reviving}
              onClick={() => void team().reviveMember(member.id)}
              className="rounded-md bg-primary px-3 py-1 text-primary-foreground disabled:opacity-50"
            >
              {shell ? c.startShell : c.startAgain}
            </button>
            <p className="max-w-xs text-meta text-muted-foreground">{shell ? c.startShellHint : c.startAgainHint}</p>
          </div>
        )}
      </div>
    </div>
  ) : (
    <div className="flex h-full flex-col gap-1.5 p-2.5">
      {header}
      <p className="line-clamp-2 min-h-0 flex-1 text-muted-foreground">{taskText(member) || "\u00a0"}</p>
      <div className="flex items-center gap-1.5 text-meta">
        <StatusIcon status={member.status} />
        {member.status === "unknown" && needsSetup && member.harness !== null ? (
          <UnknownStatusButton harness={member.harness} text={status} />
        ) : (
          <span className="text-muted-foreground">{status}</span>
        )}
        {member.status === "needsYou" && <span className="rounded bg-attention/20 px-1 text-attention">{c.needsYouBadge}</span>}
        <span className="flex-1" />
        {running !== null && <span className="tabular-nums text-muted-foreground">{running}</span>}
        <IconButton label={c.openTerminal} onClick={openCard}>
          <SquareTerminal size={13} />
        </IconButton>
      </div>
    </div>
  );

  return (
    <ContextMenu.Root>
      <ContextMenu.Trigger asChild>
        <div
          ref={cardRef}
          role="group"
          tabIndex={0}
          aria-label={c.name(member.role, status, running)}
          data-team-id={member.id}
          data-selected={selected ? "true" : undefined}
          onClick={onClick}
          onDoubleClick={(event) => {
            if (open || (event.target as Element).closest("button")) return;
            openCard();
          }}
          onKeyDownCapture={onKeyDownCapture}
          onKeyDown={onKeyDown}
          className={`group/card relative h-full w-full rounded-[var(--radius)] border bg-card text-ui shadow-md outline-none focus-visible:ring-2 focus-visible:ring-ring/70 ${selected ? "border-agent bg-[color-mix(in_oklch,var(--agent)_6%,var(--card))]" : "border-border"}`}
        >
          <div className="h-full w-full overflow-hidden rounded-[var(--radius)]">{body}</div>
          {!focused && (
            <>
              {member.kind === "agent" && <Handle side="top" onDown={props.onHandleDown} hover={false} />}
              {member.orchestrator && <Handle side="bottom" onDown={props.onHandleDown} hover={false} />}
              <Handle side="left" onDown={props.onHandleDown} hover />
              <Handle side="right" onDown={props.onHandleDown} hover />
            </>
          )}
          {open && !focused && (
            <>
              <span data-grip="right" onPointerDown={(e) => props.onGripDown("right", e)} className="absolute top-0 -right-1 h-full w-2 cursor-ew-resize" />
              <span data-grip="bottom" onPointerDown={(e) => props.onGripDown("bottom", e)} className="absolute -bottom-1 left-0 h-2 w-full cursor-ns-resize" />
              <span data-grip="corner" onPointerDown={(e) => props.onGripDown("corner", e)} className="absolute -right-1 -bottom-1 size-4 cursor-nwse-resize" />
            </>
          )}
        </div>
      </ContextMenu.Trigger>
      <ContextMenu.Portal>
        <ContextMenu.Content className="z-50 min-w-[208px] rounded-md border bg-popover p-1 text-popover-foreground shadow-lg">
          <ContextMenu.Item onSelect={openCard} className={MENU_ITEM}>
            {bot ? c.openChat : c.openTerminal}
          </ContextMenu.Item>
          <ContextMenu.CheckboxItem
            checked={member.orchestrator}
            disabled={bot || hasChildren}
            onCheckedChange={(checked) => void team().setOrchestrator(member.id, checked)}
            className={MENU_ITEM}
          >
            <span className="w-3">{member.orchestrator ? "✓" : ""}</span>
            {c.orchestrator}
          </ContextMenu.CheckboxItem>
          <ContextMenu.Separator className="my-1 h-px bg-hairline" />
          <ContextMenu.Item onSelect={() => void team().dismiss(member.id)} className={MENU_ITEM}>
            {c.dismiss}
          </ContextMenu.Item>
        </ContextMenu.Content>
      </ContextMenu.Portal>
    </ContextMenu.Root>
  );
}
