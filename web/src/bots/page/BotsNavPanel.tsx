// The side panel of the Bots entry: the channels, then the bots, each section collapsible, with
// "New bot" opening the creation wizard.
import { ChevronDown, ChevronRight, MessageSquarePlus, Plus, Search } from "lucide-react";
import { useEffect, useId, useMemo, useRef, useState, type ReactNode } from "react";
import { toast } from "sonner";
import { errorMessage } from "../../ipc/error-message";
import { readFlag, writeFlag } from "../../lib/storage";
import { useDialogStore } from "../../stores/dialog-store";
import { useNavigationStore } from "../../stores/navigation-store";
import { BotAvatar } from "../shared/BotAvatar";
import { ErrorLine } from "../shared/bot-dialogs";
import { botsCopy } from "../shared/bots-copy";
import { useConversationStore } from "../conversation/bot-conversation-store";
import { isWorking, previewLine } from "./bot-presence";
import { useBotPreviewStore } from "./bot-preview-store";
import type { BotSummary } from "../shared/bots-api";
import { sortedBots, useBotsStore } from "./bots-store";
import { conversationCopy } from "../conversation/conversation-copy";
import { NewChannelDialog } from "./NewChannelDialog";
import { ThreadList } from "./ThreadList";
import { DrawnText } from "../../lib/drawn-text";

const c = botsCopy.nav;
const t = conversationCopy.threads;
type SectionId = "channels" | "bots";
const collapsedKey = (section: SectionId) => `vesk.bots.sidebar.${section}.collapsed`;

function Section({ id, title, action, children }: { id: SectionId; title: string; action?: ReactNode; children: ReactNode }) {
  const [collapsed, setCollapsed] = useState(() => readFlag(collapsedKey(id)));
  const toggle = () => {
    setCollapsed(!collapsed);
    writeFlag(collapsedKey(id), !collapsed);
  };
  return (
    <section aria-label={title} className="flex flex-col">
      <div className="flex items-center gap-1 px-2 pt-3">
        <button
          type="button"
          aria-label={collapsed ? c.expand(title) : c.collapse(title)}
          aria-expanded={!collapsed}
          onClick={toggle}
          className="flex min-w-0 flex-1 items-center gap-1 rounded px-1 text-meta font-medium uppercase tracking-wide text-muted-foreground hover:text-foreground"
        >
          {collapsed ? <ChevronRight size={12} aria-hidden /> : <ChevronDown size={12} aria-hidden />}
          {title}
        </button>
        {action}
      </div>
      {!collapsed && <div className="flex flex-col px-1 pt-1">{children}</div>}
    </section>
  );
}

/** Reads the saved previews whenever the set of bots or the preview revision changes. */
function usePreviews(bots: BotSummary[] | null) {
  const revision = useBotPreviewStore((st) => st.revision);
  const key = bots === null ? null : JSON.stringify(bots.map((b) => b.id).sort());
  useEffect(() => {
    if (key !== null) useBotPreviewStore.getState().load(key).catch(() => {});
  }, [key, revision]);
}

function BotRow({ bot, selected }: { bot: BotSummary; selected: boolean }) {
  const working = useConversationStore((st) => isWorking(bot.id, st.threads));
  const conversations = useConversationStore((st) => st.threads);
  const saved = useBotPreviewStore((st) => st.previews);
  const preview = useMemo(() => previewLine(bot.id, conversations, saved), [bot.id, conversations, saved]);
  const [searching, setSearching] = useState(false);
  const describedBy = useId();
  const searchRef = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (!selected) setSearching(false);
  }, [selected]);
  const closeSearch = () => {
    setSearching(false);
    searchRef.current?.focus();
  };
  const newThread = () => useBotsStore.getState().createThread(bot.id).catch((error) => toast.error(t.createFailed, { description: errorMessage(error) }));
  return (
    <div className="flex flex-col">
      <div className="flex items-center">
        <button
          type="button"
          aria-label={bot.name}
          aria-describedby={describedBy}
          aria-current={selected ? "true" : undefined}
          onClick={() => {
            useBotsStore.getState().select(bot.id);
            useNavigationStore.getState().setDrawerOpen(false);
          }}
          className={`flex min-w-0 flex-1 items-center gap-2 rounded-md px-2 py-1.5 text-left hover:bg-sidebar-accent ${selected ? "bg-sidebar-accent" : ""}`}
        >
          <BotAvatar name={bot.name} seed={bot.id} color={bot.color} size="md" working={working} />
          <span className="flex min-w-0 flex-1 flex-col">
            <span className="flex min-w-0 items-center gap-1">
              <span className="min-w-0 flex-1 truncate">{bot.name}</span>
              {bot.team !== null && <DrawnText silent text={bot.team} className="max-w-[40%] truncate text-meta text-muted-foreground" />}
            </span>
            {preview !== null && <DrawnText silent text={preview} className="truncate text-meta text-muted-foreground" />}
          </span>
          {/* The team, the working state and the preview, said once, as the row's description. */}
          <span id={describedBy} className="sr-only">
            {[bot.team, working ? c.working : null, preview].filter((part) => part !== null).join(", ")}
          </span>
        </button>
        {selected && (
          <>
            <button ref={searchRef} type="button" aria-label={searching ? t.hideSearch : t.search} title={searching ? t.hideSearch : t.search} onClick={() => (searching ? closeSearch() : setSearching(true))} className="rounded p-1 text-muted-foreground hover:bg-sidebar-accent">
              <Search size={13} aria-hidden />
            </button>
            <button type="button" aria-label={t.newThread} title={t.newThread} onClick={() => void newThread()} className="rounded p-1 text-muted-foreground hover:bg-sidebar-accent">
              <MessageSquarePlus size={13} aria-hidden />
            </button>
          </>
        )}
      </div>
      {selected && <ThreadList bot={bot.id} searching={searching} onCloseSearch={closeSearch} />}
    </div>
  );
}

export function BotsNavPanel() {
  const bots = useBotsStore((s) => s.bots);
  const selectedId = useBotsStore((s) => s.selectedId);
  const channels = useBotsStore((s) => s.channels);
  const selectedChannelId = useBotsStore((s) => s.selectedChannelId);
  const askBotWizard = useDialogStore((s) => s.askBotWizard);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [channelError, setChannelError] = useState<string | null>(null);
  const [newChannel, setNewChannel] = useState(false);
  const newChannelRef = useRef<HTMLButtonElement>(null);
  usePreviews(bots);
  useEffect(() => {
    useBotsStore
      .getState()
      .load()
      .then(() => setLoadError(null))
      .catch((failure) => setLoadError(errorMessage(failure)));
    useBotsStore
      .getState()
      .loadChannels()
      .then(() => setChannelError(null))
      .catch((failure) => setChannelError(errorMessage(failure)));
  }, []);
  return (
    <div className="flex h-full flex-col overflow-y-auto bg-sidebar">
      <Section
        id="channels"
        title={c.channels}
        action={
          <button ref={newChannelRef} type="button" aria-label={c.newChannel} title={c.newChannel} onClick={() => setNewChannel(true)} className="rounded p-1 text-muted-foreground hover:bg-sidebar-accent">
            <Plus size={14} aria-hidden />
          </button>
        }
      >
        <ErrorLine error={channelError === null ? null : `${t.loadChannelsFailed}: ${channelError}`} className="px-2 py-1" />
        {channels !== null && channels.length === 0 && <p className="px-2 py-1 text-muted-foreground">{c.noChannels}</p>}
        {channels?.map((channel) => (
          <button
            key={channel.id}
            type="button"
            aria-current={channel.id === selectedChannelId ? "true" : undefined}
            onClick={() => {
              useBotsStore.getState().selectChannel(channel.id);
              useNavigationStore.getState().setDrawerOpen(false);
            }}
            className={`flex min-w-0 items-center gap-2 rounded-md px-2 py-1.5 text-left hover:bg-sidebar-accent ${channel.id === selectedChannelId ? "bg-sidebar-accent" : ""}`}
          >
            <span aria-hidden className="text-muted-foreground">#</span>
            <span className="truncate">{channel.name}</span>
          </button>
        ))}
      </Section>
      <Section
        id="bots"
        title={c.bots}
        action={
          <button type="button" aria-label={c.newBot} title={c.newBot} onClick={() => {
                useNavigationStore.getState().setDrawerOpen(false);
                askBotWizard(true);
              }} className="rounded p-1 text-muted-foreground hover:bg-sidebar-accent">
            <Plus size={14} aria-hidden />
          </button>
        }
      >
        <ErrorLine error={loadError === null ? null : `${c.loadBotsFailed}: ${loadError}`} className="px-2 py-1" />
        {bots !== null && bots.length === 0 && <p className="px-2 py-1 text-muted-foreground">{c.noBots}</p>}
        {bots !== null && sortedBots(bots).map((bot) => <BotRow key={bot.id} bot={bot} selected={bot.id === selectedId} />)}
      </Section>
      {newChannel && <NewChannelDialog onClose={() => setNewChannel(false)} returnFocus={() => newChannelRef.current} />}
    </div>
  );
}
