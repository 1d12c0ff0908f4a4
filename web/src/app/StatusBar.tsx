import { uiCopy } from "../lib/ui-copy";
import { DaemonStatusItem } from "../terminal/DaemonStatusItem";
import { PlanLimitsGroup } from "../usage/PlanLimitsGroup";
import { CaptureControl } from "../performance/CaptureControl";

type LanguageServer = { language: string; state: "starting" | "indexing" | "ready" | "stopping" };

// Nothing lists language servers yet, so the item reads "No language server running".
const LANGUAGE_SERVERS: LanguageServer[] = [];

export function StatusBar() {
  const servers = LANGUAGE_SERVERS;
  const text =
    servers.length === 0
      ? uiCopy.statusBar.noLanguageServer
      : uiCopy.statusBar.languageServers(servers.map((s) => `${s.language} (${s.state})`).join(", "));
  return (
    <footer aria-label={uiCopy.statusBar.label} className="flex h-6 shrink-0 items-center justify-between border-t border-sidebar-border bg-sidebar px-2 text-meta text-muted-foreground">
      <PlanLimitsGroup />
      <div className="flex min-w-0 items-center gap-3">
        <DaemonStatusItem />
        <span className="flex items-center gap-1.5">
          <span className={`inline-block size-1.5 rounded-full ${servers.length ? "bg-live" : "border border-muted-foreground"}`} />
          {text}
        </span>
        <CaptureControl />
      </div>
    </footer>
  );
}
