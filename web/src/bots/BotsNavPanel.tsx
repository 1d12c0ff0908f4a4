// The side panel of the Bots entry: the channels, then the bots, each section collapsible, with
// "New bot" opening the creation wizard.
import { ChevronDown, ChevronRight, Plus } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { errorMessage } from "../ipc/error-message";
import { readFlag, writeFlag } from "../lib/storage";
import { useDialogStore } from "../stores/dialog-store";
import { useNavigationStore } from "../stores/navigation-store";
import { BotAvatar } from "./BotAvatar";
import { ErrorLine } from "./bot-dialogs";
import { botsCopy } from "./bots-copy";
import { sortedBots, useBotsStore } from "./bots-store";

const c = botsCopy.nav;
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

export function BotsNavPanel() {
  const bots = useBotsStore((s) => s.bots);
  const selectedId = useBotsStore((s) => s.selectedId);
  const select = useBotsStore((s) => s.select);
  const askBotWizard = useDialogStore((s) => s.askBotWizard);
  const [loadError, setLoadError] = useState<string | null>(null);
  useEffect(() => {
    useBotsStore
      .getState()
      .load()
      .then(() => setLoadError(null))
      .catch((failure) => setLoadError(errorMessage(failure)));
  }, []);
  return (
    <div className="flex h-full flex-col overflow-y-auto bg-sidebar">
      <Section id="channels" title={c.channels}>
        <p className="px-2 py-1 text-muted-foreground">{c.noChannels}</p>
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
        {bots !== null &&
          sortedBots(bots).map((bot) => (
            <button
              key={bot.id}
              type="button"
              aria-current={bot.id === selectedId ? "true" : undefined}
              onClick={() => {
                select(bot.id);
                useNavigationStore.getState().setDrawerOpen(false);
              }}
              className={`flex min-w-0 items-center gap-2 rounded-md px-2 py-1.5 text-left hover:bg-sidebar-accent ${bot.id === selectedId ? "bg-sidebar-accent" : ""}`}
            >
              <BotAvatar name={bot.name} seed={bot.id} color={bot.color} size="md" />
              <span className="min-w-0 flex-1 truncate">{bot.name}</span>
              {bot.team !== null && <span className="max-w-[40%] truncate text-meta text-muted-foreground">{bot.team}</span>}
            </button>
          ))}
      </Section>
    </div>
  );
}
