// The bots page: a top bar with the selected bot's title and the follow-work button, the
// conversation area, and the work panel, docked at the right or, on a narrow page, as a sheet.
import * as Dialog from "@radix-ui/react-dialog";
import { PanelLeft, PanelRight, X } from "lucide-react";
import { lazy, Suspense, useCallback, useEffect, useRef, useState, type KeyboardEvent, type PointerEvent, type ReactNode } from "react";
import { toast } from "sonner";
import { isMacPlatform, shortcutLabel } from "../../app/shortcuts";
import { useMedia, WIDE_LAYOUT } from "../../app/use-media";
import { DrawnText } from "../../lib/drawn-text";
import { uiCopy } from "../../lib/ui-copy";
import { useNavigationStore } from "../../stores/navigation-store";
import { useWorkspaceStore } from "../../stores/workspace-store";
import { Tip } from "../../workspace/menu";
import { BotAvatar } from "../shared/BotAvatar";
import { BotDialog } from "../shared/bot-dialogs";
import { BotDetails } from "../details/BotDetails";
import { useTriggerRequestStore } from "../connections/trigger-request-store";
import { TriggersView } from "../connections/TriggersView";
import { panelLayout, PANEL_MIN, useBotInspectorStore } from "./bot-inspector-store";
import { botsApi } from "../shared/bots-api";
import { botsCopy } from "../shared/bots-copy";
import { pendingRequestsOf, useConversationStore } from "../conversation/bot-conversation-store";
import { BotChat } from "../conversation/BotChat";
import { currentThread, useBotsStore } from "./bots-store";
import { ChannelChat } from "../conversation/ChannelChat";
import { ChannelSettings } from "./ChannelSettings";
import { conversationCopy } from "../conversation/conversation-copy";
import { channelOrigin } from "../activity/ActivityRules";
import { useNeedsCount } from "../activity/ActivityWorkStore";
import { useToolApprovalJumpStore } from "../activity/tool-approval-jump-store";
import { useHeldToolCalls } from "../conversation/held-tool-calls";
import { channelKey, threadKey } from "../conversation/conversation-key";
import { BotWorkPanel, WORK_TABS, type WorkTab } from "../details/BotWorkPanel";

const c = botsCopy.page;
const ChannelActivityPanel = lazy(() => import("../activity/ActivityPanel").then((m) => ({ default: m.ChannelActivityPanel })));
/** Below this page width the default project chip is hidden. */
const CHIP_FROM = 760;
const CLOSE_ANIMATION_MS = 234;
const KEY_STEP = 12;
const KEY_STEP_LARGE = 40;

/** The bot's default project, read on selection and again when the Configuration dialog closes. */
function useDefaultProject(bot: string | null, configOpen: boolean) {
  const [project, setProject] = useState<string | null>(null);
  useEffect(() => {
    setProject(null);
  }, [bot]);
  useEffect(() => {
    if (bot === null || configOpen) return;
    let current = true;
    botsApi
      .defaultProject(bot)
      .then((id) => current && setProject(id))
      .catch(() => current && setProject(null));
    return () => {
      current = false;
    };
  }, [bot, configOpen]);
  return useWorkspaceStore((s) => (project === null ? null : (s.repos.find((r) => r.id === project && !r.missing)?.name ?? null)));
}

/** Measures the page with a size observer and feeds the layout store. */
function usePageWidth() {
  const measure = useBotInspectorStore((s) => s.measure);
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const element = ref.current;
    if (!element) return;
    measure(element.clientWidth);
    const observer = new ResizeObserver(() => measure(element.clientWidth));
    observer.observe(element);
    return () => {
      observer.disconnect();
      useBotInspectorStore.getState().closeDrawer();
    };
  }, [measure]);
  return ref;
}

/** Keeps the docked content mounted until the closing animation is over. */
function useMountedWhileClosing(open: boolean) {
  const [mounted, setMounted] = useState(open);
  useEffect(() => {
    if (open) {
      setMounted(true);
      return;
    }
    const timer = setTimeout(() => setMounted(false), CLOSE_ANIMATION_MS);
    return () => clearTimeout(timer);
  }, [open]);
  return mounted;
}

function ResizeHandle({ width, max }: { width: number; max: number }) {
  const resize = useBotInspectorStore((s) => s.resize);
  const drag = useRef<{ x: number; width: number } | null>(null);
  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    event.currentTarget.setPointerCapture(event.pointerId);
    drag.current = { x: event.clientX, width };
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    if (drag.current) resize(drag.current.width + drag.current.x - event.clientX, false);
  };
  const onPointerUp = (event: PointerEvent<HTMLDivElement>) => {
    if (!drag.current) return;
    resize(drag.current.width + drag.current.x - event.clientX, true);
    drag.current = null;
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const step = event.shiftKey ? KEY_STEP_LARGE : KEY_STEP;
    const next: Record<string, number> = { ArrowLeft: width + step, ArrowRight: width - step, Home: PANEL_MIN, End: max };
    if (!(event.key in next)) return;
    event.preventDefault();
    resize(Math.min(max, next[event.key]), true);
  };
  return (
    <div
      role="separator"
      tabIndex={0}
      aria-orientation="vertical"
      aria-label={c.resize}
      aria-valuenow={width}
      aria-valuetext={c.px(width)}
      aria-valuemin={PANEL_MIN}
      aria-valuemax={max}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onKeyDown={onKeyDown}
      className="absolute inset-y-0 left-0 z-10 w-1 cursor-col-resize hover:bg-ring focus-visible:bg-ring focus-visible:outline-none"
    />
  );
}

type PanelProps = {
  botId: string;
  tab: WorkTab;
  width: number;
  onTab(tab: WorkTab): void;
  onClose(): void;
  headingRef?: React.Ref<HTMLHeadingElement>;
  /** A channel's panel, in place of the bot's tabs. */
  body?: ReactNode;
};

function PanelContent({ botId, tab, width, onTab, onClose, headingRef, body }: PanelProps) {
  const entry = WORK_TABS.find((t) => t.id === tab) ?? WORK_TABS[0];
  return (
    <div className="flex h-full min-h-0 flex-col">
      <div className="flex h-9 shrink-0 items-center gap-2 px-3">
        <h2 ref={headingRef} tabIndex={-1} className="flex items-center gap-1.5 font-medium outline-none">
          {entry.icon}
          {entry.label}
        </h2>
        <button type="button" aria-label={c.closePanel} onClick={onClose} className="ml-auto rounded p-1 text-muted-foreground hover:bg-accent">
          <X size={14} aria-hidden />
        </button>
      </div>
      {body ?? <BotWorkPanel key={botId} botId={botId} tab={tab} width={width} onTab={onTab} />}
    </div>
  );
}

export function BotsPage() {
  const pageRef = usePageWidth();
  const wide = useMedia(WIDE_LAYOUT);
  const togglePanel = useNavigationStore((s) => s.togglePanel);
  const bots = useBotsStore((s) => s.bots);
  const selectedId = useBotsStore((s) => s.selectedId);
  const bot = bots?.find((b) => b.id === selectedId) ?? null;
  const channel = useBotsStore((s) => s.channels?.find((ch) => ch.id === s.selectedChannelId) ?? null);
  const thread = useBotsStore((s) => (bot === null ? null : currentThread(s.threadsByBot[bot.id], s.selectedThreadByBot[bot.id])));
  const threadTitle = useBotsStore((s) => {
    if (bot === null) return null;
    const title = s.threadsByBot[bot.id]?.find((t) => t.id === thread)?.title;
    return title === undefined ? null : title || conversationCopy.threads.untitled;
  });
  const { workspaceWidth, preferredWidth, pinned, drawer, toggle, closeDrawer } = useBotInspectorStore();
  const layout = panelLayout(workspaceWidth, preferredWidth);
  const [chosenTab, setChosenTab] = useState<{ bot: string; tab: WorkTab } | null>(null);
  const [configFor, setConfigFor] = useState<string | null>(null);
  const [triggersShown, setTriggersShown] = useState(false);
  const [backFromTriggers, setBackFromTriggers] = useState(false);
  const configOpen = bot !== null && configFor === `bot:${bot.id}`;
  // "Add a trigger" in a connection's details: the Configuration opens on a new trigger there.
  const triggerRequest = useTriggerRequestStore((s) => s.request);
  const [newTriggerFor, setNewTriggerFor] = useState<string | null>(null);
  // The triggers view goes back to the configuration view, whose Triggers row then takes the focus.
  const backFromTriggersView = () => {
    setTriggersShown(false);
    setBackFromTriggers(true);
    setNewTriggerFor(null);
  };
  useEffect(() => {
    if (triggerRequest === null || bot === null || triggerRequest.bot !== bot.id) return;
    useTriggerRequestStore.getState().clear();
    setNewTriggerFor(triggerRequest.sourceId);
    setTriggersShown(true);
    setConfigFor(`bot:${bot.id}`);
  }, [triggerRequest, bot]);
  const project = useDefaultProject(bot?.id ?? null, configOpen);
  const followRef = useRef<HTMLButtonElement>(null);
  const titleRef = useRef<HTMLButtonElement>(null);
  const sheetHeadingRef = useRef<HTMLHeadingElement>(null);
  const mac = isMacPlatform(navigator.userAgent);

  const tab: WorkTab = bot !== null && chosenTab?.bot === bot.id ? chosenTab.tab : "activity";
  // A channel's loaded member bots, in the channel's order.
  const members = channel === null ? [] : channel.members.flatMap((id) => bots?.filter((b) => b.id === id) ?? []);
  const selected = bot !== null || channel !== null;
  const docked = layout.docks && selected;
  const panelOpen = selected && (layout.docks ? pinned : drawer);
  const panelLabel = bot !== null ? c.workspace : c.tabs.activity;
  const channelBody =
    bot === null && channel !== null ? (
      <Suspense fallback={<p className="p-3 text-muted-foreground">{c.opening}</p>}>
        <ChannelActivityPanel channel={channel.id} members={members} />
      </Suspense>
    ) : undefined;
  const dockedMounted = useMountedWhileClosing(docked && pinned);

  const chooseTab = useCallback((next: WorkTab) => bot && setChosenTab({ bot: bot.id, tab: next }), [bot]);
  const follow = () => {
    if (tab !== "activity") {
      chooseTab("activity");
      if (!panelOpen) toggle();
    } else {
      toggle();
    }
  };
  const closePanel = () => {
    if (layout.docks) {
      toggle();
      followRef.current?.focus();
    } else {
      closeDrawer();
    }
  };
  const conversation = bot !== null ? (thread === null ? null : threadKey(bot.id, thread)) : channel !== null ? channelKey(channel.id) : null;
  const pending = useConversationStore((s) => (conversation === null || !s.threads[conversation] ? 0 : pendingRequestsOf(s.threads[conversation]).length));
  const workers = useNeedsCount(
    bot !== null ? [{ bot: bot.id, origin: null }] : members.map((member) => ({ bot: member.id, origin: channelOrigin(member.id, channel?.id ?? "") })),
  );
  const held = useHeldToolCalls(bot?.id ?? null, bot === null ? null : thread).pending.length;
  const needs = pending + held + workers;

  // "Go to tool approval": focus that call's card, or say it is gone; an overlay panel closes first.
  const approvalJump = useToolApprovalJumpStore((s) => s.target);
  const jumpAfterClose = useRef<string | null>(null);
  const focusApproval = useCallback(
    (id: string) => {
      const cards = pageRef.current?.querySelectorAll<HTMLElement>("[data-approval-id]") ?? [];
      const card = Array.from(cards).find((element) => element.dataset.approvalId === id);
      if (card) {
        card.scrollIntoView?.({ block: "nearest" });
        card.focus({ preventScroll: true });
      } else {
        followRef.current?.focus();
        toast.error(conversationCopy.view.gone);
      }
    },
    [pageRef],
  );
  useEffect(() => {
    if (approvalJump === null) return;
    useToolApprovalJumpStore.getState().request(null);
    if (!layout.docks && useBotInspectorStore.getState().drawer) {
      jumpAfterClose.current = approvalJump;
      closeDrawer();
    } else {
      focusApproval(approvalJump);
    }
  }, [approvalJump, layout.docks, closeDrawer, focusApproval]);
  const followName = needs > 0 ? `${c.followWork}: ${c.needs(needs)}` : c.followWork;

  return (
    <div ref={pageRef} className="flex h-full min-h-0 flex-col">
      <header className="flex h-11 shrink-0 items-center gap-2 border-b border-hairline px-2">
        <Tip label={`${uiCopy.sidebar.toggleSidebar} (${shortcutLabel("toggleSidebar", mac)})`} side="bottom">
          <button
            type="button"
            aria-label={uiCopy.sidebar.toggleSidebar}
            onClick={() => {
              closeDrawer();
              togglePanel(wide);
            }}
            className="flex size-7 shrink-0 items-center justify-center rounded-md text-muted-foreground hover:bg-accent"
          >
            <PanelLeft size={16} />
          </button>
        </Tip>
        {bot !== null && (
          <button
            ref={titleRef}
            type="button"
            aria-label={c.configurationFor(bot.name)}
            onClick={() => setConfigFor(`bot:${bot.id}`)}
            className="flex min-w-0 items-center gap-2 rounded-md px-2 py-1 hover:bg-accent"
          >
            <BotAvatar name={bot.name} seed={bot.id} color={bot.color} size="sm" />
            <span className="flex min-w-0 flex-col text-left leading-tight">
              <span className="truncate font-medium">{bot.name}</span>
              {threadTitle !== null && <DrawnText text={threadTitle} className="truncate text-meta text-muted-foreground" />}
            </span>
          </button>
        )}
        {bot === null && channel !== null && (
          <button
            ref={titleRef}
            type="button"
            aria-label={c.configurationFor(channel.name)}
            onClick={() => setConfigFor(`channel:${channel.id}`)}
            className="flex min-w-0 items-center gap-2 rounded-md px-2 py-1 hover:bg-accent"
          >
            <span aria-hidden className="font-medium text-muted-foreground">#</span>
            <span className="truncate font-medium">{channel.name}</span>
          </button>
        )}
        {bot !== null && project !== null && workspaceWidth >= CHIP_FROM && (
          <span className="truncate rounded-full border border-hairline px-2 py-0.5 text-meta text-muted-foreground">{c.context(project)}</span>
        )}
        {selected && (
          <button
            ref={followRef}
            type="button"
            aria-label={followName}
            aria-pressed={panelOpen}
            onClick={follow}
            className={`ml-auto flex items-center gap-1 rounded-md px-2 py-1 hover:bg-accent ${panelOpen ? "bg-accent" : "text-muted-foreground"}`}
          >
            <PanelRight size={14} aria-hidden />
            {c.followWork}
            {needs > 0 && <span className="rounded-full bg-destructive px-1 text-meta text-background">{needs}</span>}
          </button>
        )}
      </header>
      <div className="flex min-h-0 flex-1">
        {/* A size container: the approval strip above the composer is bounded by its height. */}
        <div className="relative min-w-0 flex-1 [container-type:size]">
          {bot !== null && <BotChat key={bot.id} bot={bot} />}
          {bot === null && channel !== null && <ChannelChat key={channel.id} channel={channel} />}
          {bot === null && channel === null && <p className="absolute inset-0 flex items-center justify-center p-6 text-center text-muted-foreground">{c.pickBot}</p>}
        </div>
        {docked && (
          <aside
            aria-label={panelLabel}
            inert={!pinned}
            style={{ width: pinned ? layout.width : 0 }}
            className="relative shrink-0 overflow-hidden border-l border-hairline transition-[width] duration-200"
          >
            {pinned && <ResizeHandle width={layout.width} max={layout.max} />}
            {dockedMounted && (
              <div style={{ width: layout.width }} className="h-full">
                <PanelContent botId={bot?.id ?? ""} tab={tab} width={layout.width} onTab={chooseTab} onClose={closePanel} body={channelBody} />
              </div>
            )}
          </aside>
        )}
      </div>
      {!layout.docks && selected && (
        <Dialog.Root open={drawer} onOpenChange={(open) => !open && closeDrawer()}>
          <Dialog.Portal>
            <Dialog.Overlay className="fixed inset-0 z-40 bg-black/40" />
            <Dialog.Content
              aria-describedby={undefined}
              onOpenAutoFocus={(event) => {
                event.preventDefault();
                sheetHeadingRef.current?.focus();
              }}
              onCloseAutoFocus={(event) => {
                event.preventDefault();
                const jump = jumpAfterClose.current;
                jumpAfterClose.current = null;
                if (jump !== null) focusApproval(jump);
                else if (!useNavigationStore.getState().drawerOpen) followRef.current?.focus();
              }}
              className="fixed inset-y-0 right-0 z-50 flex w-[min(88vw,22rem)] flex-col border-l bg-background"
            >
              <Dialog.Title className="sr-only">{panelLabel}</Dialog.Title>
              <PanelContent botId={bot?.id ?? ""} tab={tab} width={352} onTab={chooseTab} onClose={closeDrawer} headingRef={sheetHeadingRef} body={channelBody} />
            </Dialog.Content>
          </Dialog.Portal>
        </Dialog.Root>
      )}
      {channel !== null && bot === null && configFor === `channel:${channel.id}` && (
        <BotDialog
          title={c.configuration}
          description={c.configurationHint}
          hiddenDescription
          onClose={() => setConfigFor(null)}
          returnFocus={() => titleRef.current}
          width="w-[min(36rem,calc(100vw-2rem))]"
        >
          <ChannelSettings key={channel.id} channel={channel} />
        </BotDialog>
      )}
      {configOpen && bot !== null && (
        <BotDialog
          title={c.configuration}
          description={c.configurationHint}
          hiddenDescription
          onClose={() => {
            setConfigFor(null);
            setTriggersShown(false);
            setBackFromTriggers(false);
            setNewTriggerFor(null);
          }}
          returnFocus={() => titleRef.current}
          onEscape={triggersShown ? backFromTriggersView : undefined}
          width="w-[min(36rem,calc(100vw-2rem))]"
        >
          {triggersShown ? (
            <TriggersView key={`${bot.id}:${newTriggerFor ?? ""}`} botId={bot.id} newForSource={newTriggerFor} onBack={backFromTriggersView} />
          ) : (
            <BotDetails key={bot.id} botId={bot.id} onTriggers={() => setTriggersShown(true)} focusTriggers={backFromTriggers} />
          )}
        </BotDialog>
      )}
    </div>
  );
}
