// The work panel of a bot: a tab list of its Activity, Files, Tools and Connections. Each tab's
// content loads when it is first shown.
import * as Tabs from "@radix-ui/react-tabs";
import { Activity, FolderOpen, Plug, Wrench } from "lucide-react";
import { lazy, Suspense, type ReactNode } from "react";
import { botsCopy } from "../shared/bots-copy";

const c = botsCopy.page;

export type WorkTab = "activity" | "files" | "tools" | "connections";
export const WORK_TABS: { id: WorkTab; label: string; icon: ReactNode }[] = [
  { id: "activity", label: c.tabs.activity, icon: <Activity size={14} aria-hidden /> },
  { id: "files", label: c.tabs.files, icon: <FolderOpen size={14} aria-hidden /> },
  { id: "tools", label: c.tabs.tools, icon: <Wrench size={14} aria-hidden /> },
  { id: "connections", label: c.tabs.connections, icon: <Plug size={14} aria-hidden /> },
];
/** Below this width the tabs show their labels only. */
const ICONS_FROM = 342;

const BotFilesPanel = lazy(() => import("./BotFilesPanel").then((m) => ({ default: m.BotFilesPanel })));
const BotActivityTab = lazy(() => import("../activity/ActivityTab").then((m) => ({ default: m.ActivityTab })));
const BotToolsPanel = lazy(() => import("./BotToolsPanel").then((m) => ({ default: m.BotToolsPanel })));
const BotConnectionsPanel = lazy(() => import("../connections/BotConnectionsPanel").then((m) => ({ default: m.BotConnectionsPanel })));

function TabBody({ tab, botId }: { tab: WorkTab; botId: string }) {
  if (tab === "files") return <BotFilesPanel botId={botId} />;
  if (tab === "tools") return <BotToolsPanel botId={botId} />;
  if (tab === "activity") return <BotActivityTab botId={botId} />;
  return <BotConnectionsPanel botId={botId} />;
}

type Props = { botId: string; tab: WorkTab; width: number; onTab(tab: WorkTab): void };

export function BotWorkPanel({ botId, tab, width, onTab }: Props) {
  const icons = width >= ICONS_FROM;
  return (
    <Tabs.Root value={tab} onValueChange={(value) => onTab(value as WorkTab)} activationMode="manual" className="flex min-h-0 flex-1 flex-col">
      <Tabs.List aria-label={c.workspace} className="flex gap-1 border-b border-hairline px-2 pb-1">
        {WORK_TABS.map((entry) => (
          <Tabs.Trigger
            key={entry.id}
            value={entry.id}
            className="flex items-center gap-1 rounded-md px-2 py-1 text-muted-foreground hover:bg-accent data-[state=active]:bg-accent data-[state=active]:text-foreground"
          >
            {icons && entry.icon}
            {entry.label}
          </Tabs.Trigger>
        ))}
      </Tabs.List>
      {WORK_TABS.map((entry) => (
        <Tabs.Content key={entry.id} value={entry.id} className="min-h-0 flex-1 overflow-y-auto">
          {entry.id === tab && (
            <Suspense fallback={<p className="p-3 text-muted-foreground">{c.opening}</p>}>
              <TabBody tab={entry.id} botId={botId} />
            </Suspense>
          )}
        </Tabs.Content>
      ))}
    </Tabs.Root>
  );
}
