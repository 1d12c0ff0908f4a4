import * as Dialog from "@radix-ui/react-dialog";
import * as Tabs from "@radix-ui/react-tabs";
import * as Tooltip from "@radix-ui/react-tooltip";
import { BellRing, Bot, BotMessageSquare, ChevronRight, FileCog, Globe, FolderGit2, LayoutGrid, Plug, RefreshCw, Search, SquareTerminal, X } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { toast } from "sonner";
import { AppToaster } from "../app/AppToaster";
import { Logo } from "../app/Logo";
import { isMacPlatform } from "../app/shortcuts";
import { SETTINGS_PAGE_ATTRIBUTE } from "../app/use-frame-shortcuts";
import { commands, unwrapResult } from "../ipc/ipc-result";
import { errorMessage } from "../ipc/error-message";
import { uiCopy } from "../lib/ui-copy";
import { currentConfig, useConfigStore } from "../stores/config-store";
import { useNavigationStore } from "../stores/navigation-store";
import { valueBadge } from "./badges";
import { fileBannerTitle } from "./file-banner";
import { createSaveQueue } from "./save-queue";
import { searchSettings, type SearchEntry } from "./search";
import { DEFAULT_ROUTE, routeForTarget, routeOfEntry, SEARCH_INDEX, SEARCH_LABELS, SECTIONS, sectionInfo, type Route, type SectionId } from "./sections";
import { AgentsSection } from "./AgentsSection";
import { BotsSection } from "./BotsSection";
import { ConnectionsSection } from "./ConnectionsSection";
import { BrowserSection } from "./BrowserSection";
import { browserSettingsCopy } from "./browser-copy";
import { SystemSection } from "./SystemSection";
import { ProjectsSection } from "./ProjectsSection";
import { SETTINGS_TOASTER, TerminalSection } from "./TerminalSection";
import { UpdatesSection } from "../updates/UpdatesSection";
import { PerformanceSettings } from "../performance/PerformanceSettings";
import { availableVersion, useUpdateStore } from "../updates/update-store";
import { useAgentCatalogStore } from "../stores/agent-catalog-store";
import { AgentBrandIcon } from "../workspace/AgentBrandIcon";
import { agentsSettingsCopy } from "./agents-copy";
import { needingAttention } from "./agents-rows";

const copy = uiCopy.settings;
const HIGHLIGHT_MS = 2200;
const SECTION_ICONS: Record<SectionId, ReactNode> = {
  overview: <LayoutGrid size={16} />,
  terminal: <SquareTerminal size={16} />,
  projects: <FolderGit2 size={16} />,
  agents: <Bot size={16} />,
  bots: <BotMessageSquare size={16} />,
  connections: <Plug size={16} />,
  browser: <Globe size={16} />,
  system: <BellRing size={16} />,
  advanced: <FileCog size={16} />,
  updates: <RefreshCw size={16} />,
};

// The last route, kept for the life of the page.
let rememberedRoute: Route = DEFAULT_ROUTE;

const queue = createSaveQueue({ current: currentConfig, save: (config) => useConfigStore.getState().save(config) });

const FOCUSABLE = "button:not([disabled]), input:not([disabled]), textarea:not([disabled]), select:not([disabled]), [tabindex]:not([tabindex='-1'])";

// How long a target's element may take to appear: an agent's row shows once the catalog is read.
const REVEAL_WAIT_MS = 3000;

/** Switches to the target's route, then highlights, centres and focuses its element. */
function revealTarget(id: string, headingRef: React.RefObject<HTMLHeadingElement | null>) {
  const started = performance.now();
  let focusedBefore: Element | null | undefined;
  const reveal = () => {
    // A person who moved the keyboard while the element was awaited keeps it where they put it.
    if (focusedBefore === undefined) focusedBefore = document.activeElement;
    else if (document.activeElement !== focusedBefore) return;
    // The custom instructions show only for the custom style; the style select stands in for them.
    const element = document.getElementById(id) ?? (id === "git-commit-instructions" ? document.getElementById("git-commit-style") : null);
    if (!element) {
      if (performance.now() - started < REVEAL_WAIT_MS && headingRef.current?.isConnected) requestAnimationFrame(reveal);
      else headingRef.current?.focus();
      return;
    }
    const row = element.closest("div.border-b") ?? element;
    row.setAttribute("data-settings-highlight", "");
    setTimeout(() => row.removeAttribute("data-settings-highlight"), HIGHLIGHT_MS);
    row.scrollIntoView({ block: "center" });
    (element.matches(FOCUSABLE) ? element : element.querySelector<HTMLElement>(FOCUSABLE) ?? element).focus();
  };
  requestAnimationFrame(reveal);
}

export default function SettingsDialog({ target }: { target: string | null }) {
  const closeSettings = useNavigationStore((s) => s.closeSettings);
  const snapshot = useConfigStore((s) => s.snapshot);
  const [route, setRouteState] = useState<Route>(() => routeForTarget(target, rememberedRoute));
  const [query, setQuery] = useState("");
  const [active, setActive] = useState(0);
  const version = useUpdateStore((s) => s.status?.currentVersion ?? null);
  const headingRef = useRef<HTMLHeadingElement>(null);
  const searchRef = useRef<HTMLInputElement>(null);
  const mainRef = useRef<HTMLDivElement>(null);
  const mac = isMacPlatform(navigator.userAgent);
  const results = useMemo(() => searchSettings(query, SEARCH_INDEX, SEARCH_LABELS, mac), [query, mac]);
  const disabled = !snapshot || snapshot.fileBroken;
  // Opened for one setting: it is shown as a search result would show it.
  useEffect(() => {
    if (target && SEARCH_INDEX.some((e) => e.id === target)) revealTarget(target, headingRef);
  }, [target]);

  const setRoute = (next: Route) => {
    rememberedRoute = next;
    setRouteState(next);
  };
  const chooseSection = (id: SectionId) => {
    setQuery("");
    setRoute({ section: id, tab: sectionInfo(id).tabs[0]?.id ?? null });
    mainRef.current?.scrollTo({ top: 0 });
    requestAnimationFrame(() => headingRef.current?.focus());
  };
  const show = (entry: SearchEntry) => {
    setQuery("");
    setRoute(routeOfEntry(entry));
    revealTarget(entry.id, headingRef);
  };

  const onKeyDown = (event: React.KeyboardEvent) => {
    if ((mac ? event.metaKey : event.ctrlKey) && !event.shiftKey && !event.altKey && event.key.toLowerCase() === "k") {
      event.preventDefault();
      searchRef.current?.focus();
      searchRef.current?.select();
    }
  };

  const section = sectionInfo(route.section);
  const activeTab = route.tab ?? section.tabs[0]?.id;
  const sectionBody = (
    <>
      <FileBanner />
      {route.section === "overview" && <Overview onShow={(id) => show(SEARCH_INDEX.find((e) => e.id === id) as SearchEntry)} />}
      {route.section === "terminal" && <TerminalSection tab={route.tab ?? "appearance"} queue={queue} disabled={disabled} />}
      {route.section === "projects" && <ProjectsSection tab={route.tab ?? "worktrees"} queue={queue} disabled={disabled} />}
      {route.section === "agents" && <AgentsSection tab={route.tab ?? "setup"} queue={queue} disabled={disabled} />}
      {route.section === "bots" && <BotsSection disabled={disabled} />}
      {route.section === "connections" && <ConnectionsSection />}
      {route.section === "browser" && <BrowserSection tab={route.tab ?? "access"} queue={queue} disabled={disabled} />}
      {route.section === "system" && <SystemSection queue={queue} disabled={disabled} />}
      {route.section === "advanced" && <Advanced />}
      {route.section === "advanced" && <PerformanceSettings queue={queue} disabled={disabled} />}
      {route.section === "updates" && <UpdatesSection queue={queue} disabled={disabled} />}
    </>
  );
  return (
    <Dialog.Root open onOpenChange={(open) => !open && closeSettings()}>
      <Dialog.Portal>
        <Dialog.Content
          {...{ [SETTINGS_PAGE_ATTRIBUTE]: "" }}
          onKeyDown={onKeyDown}
          onOpenAutoFocus={(event) => {
            event.preventDefault();
            headingRef.current?.focus();
          }}
          onEscapeKeyDown={(event) => {
            if (query) {
              event.preventDefault();
              setQuery("");
              searchRef.current?.focus();
            }
          }}
          className="fixed inset-0 z-50 flex flex-col bg-background"
        >
          <header className="flex h-12 shrink-0 items-center gap-2 border-b px-4">
            <Logo size={20} />
            <Dialog.Title className="text-base font-medium">{copy.title}</Dialog.Title>
            <Dialog.Description className="sr-only">{copy.description}</Dialog.Description>
            <Dialog.Close className="ml-auto flex items-center gap-2 rounded-md px-2 py-1 text-xs text-muted-foreground hover:bg-accent hover:text-accent-foreground">
              <X size={14} />
              {copy.back}
              <kbd className="rounded border px-1 text-meta [@media(max-width:480px)]:hidden">{copy.escHint}</kbd>
            </Dialog.Close>
          </header>
          <div className="flex min-h-0 flex-1 [@media(max-width:645px)]:flex-col">
            <aside className="flex w-[13.5rem] shrink-0 flex-col gap-3 border-r p-3 min-[1050px]:w-[14.875rem] [@media(max-width:645px)]:w-full [@media(max-width:645px)]:border-r-0 [@media(max-width:645px)]:border-b">
              <div className="relative">
                <Search size={14} className="pointer-events-none absolute top-2 left-2 text-muted-foreground" />
                <input ref={searchRef} type="search" aria-label={copy.searchLabel} placeholder={copy.searchPlaceholder} value={query}
                  onChange={(event) => {
                    setQuery(event.target.value);
                    setActive(0);
                  }}
                  onKeyDown={(event) => {
                    if (!results.length) return;
                    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
                      event.preventDefault();
                      const step = event.key === "ArrowDown" ? 1 : -1;
                      setActive((i) => (i + step + results.length) % results.length);
                    } else if (event.key === "Enter") {
                      event.preventDefault();
                      show(results[active]);
                    }
                  }}
                  className="h-8 w-full rounded-md border border-input bg-transparent pr-14 pl-7 text-ui outline-none focus-visible:ring-1 focus-visible:ring-ring [&::-webkit-search-cancel-button]:hidden" />
                {query ? (
                  <button type="button" aria-label={copy.clearSearch} onClick={() => { setQuery(""); searchRef.current?.focus(); }}
                    className="absolute top-1.5 right-1.5 rounded p-0.5 text-muted-foreground hover:bg-accent"><X size={14} /></button>
                ) : (
                  <kbd className="pointer-events-none absolute top-1.5 right-1.5 rounded border px-1 text-meta text-muted-foreground">{copy.searchHint(mac)}</kbd>
                )}
              </div>
              <nav aria-label={copy.sectionsLabel} className="flex flex-col gap-0.5 [@media(max-width:645px)]:hidden">
                {SECTIONS.map((s, index) => (
                  <div key={s.id}>
                    {s.group && SECTIONS[index - 1]?.group !== s.group && (
                      <div className="mt-3 mb-1 px-2 text-meta text-muted-foreground">{copy.groups[s.group]}</div>
                    )}
                    <button type="button" aria-current={s.id === route.section && !query ? "page" : undefined} onClick={() => chooseSection(s.id)}
                      className={`flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left hover:bg-accent ${s.id === route.section && !query ? "bg-accent text-accent-foreground" : "text-muted-foreground"}`}>
                      {SECTION_ICONS[s.id]}
                      {s.label}
                    </button>
                  </div>
                ))}
              </nav>
              <select aria-label={copy.sectionsLabel} value={route.section} onChange={(event) => chooseSection(event.target.value as SectionId)}
                className="hidden h-8 rounded-md border border-input bg-transparent px-2 [@media(max-width:645px)]:block">
                {SECTIONS.map((s) => <option key={s.id} value={s.id}>{s.label}</option>)}
              </select>
            </aside>
            <div ref={mainRef} className="min-h-0 flex-1 overflow-y-auto">
              <div className="mx-auto flex max-w-[1155px] flex-col gap-4 p-6">
                {query ? (
                  <SearchResults query={query} results={results} active={active} onShow={show} />
                ) : (
                  <>
                    <div className="flex items-start justify-between gap-4">
                      <div>
                        <h2 ref={headingRef} tabIndex={-1} className="text-lg font-semibold outline-none">{section.label}</h2>
                        <p className="text-sm text-muted-foreground">{section.description}</p>
                      </div>
                      <Tooltip.Root>
                        <Tooltip.Trigger asChild>
                          <span className="shrink-0 rounded-full border px-2 py-0.5 text-meta whitespace-nowrap text-muted-foreground">{copy.globalBadge}</span>
                        </Tooltip.Trigger>
                        <Tooltip.Portal>
                          <Tooltip.Content className="z-50 rounded-md border bg-popover px-2 py-1 text-xs">{copy.globalTooltip}</Tooltip.Content>
                        </Tooltip.Portal>
                      </Tooltip.Root>
                    </div>
                    {section.tabs.length > 0 ? (
                      <>
                        <Tabs.Root value={activeTab} onValueChange={(tab) => setRoute({ section: route.section, tab })}>
                          <Tabs.List className="flex gap-4 border-b">
                            {section.tabs.map((tab) => (
                              // Every tab names the one panel below, which shows the chosen tab.
                              <Tabs.Trigger key={tab.id} value={tab.id} id={`settings-tab-${tab.id}`} aria-controls="settings-tab-panel"
                                className="-mb-px border-b-2 border-transparent pb-2 text-muted-foreground data-[state=active]:border-agent data-[state=active]:text-foreground">
                                {tab.label}
                              </Tabs.Trigger>
                            ))}
                          </Tabs.List>
                        </Tabs.Root>
                        <div role="tabpanel" id="settings-tab-panel" aria-labelledby={`settings-tab-${activeTab}`} className="flex flex-col gap-4">
                          {sectionBody}
                        </div>
                      </>
                    ) : (
                      sectionBody
                    )}
                  </>
                )}
              </div>
            </div>
          </div>
          <footer className="flex h-7 shrink-0 items-center justify-between border-t px-4 text-meta text-muted-foreground">
            <span>{copy.footerLocal}</span>
            {version && <span>{copy.footerVersion(version)}</span>}
          </footer>
          <AppToaster id={SETTINGS_TOASTER} offset={{ bottom: 36, right: 16 }} />
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

function SearchResults({ query, results, active, onShow }: { query: string; results: SearchEntry[]; active: number; onShow(entry: SearchEntry): void }) {
  const r = copy.results;
  const config = useConfigStore((s) => s.snapshot?.config ?? null);
  const activeRef = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    activeRef.current?.scrollIntoView({ block: "nearest" });
  }, [active]);
  return (
    <section aria-labelledby="settings-results-heading">
      <h2 id="settings-results-heading" className="text-lg font-semibold">{r.heading}</h2>
      <p className="text-sm text-muted-foreground">{r.matching(query)}</p>
      {results.length === 0 ? (
        <div className="mt-6 text-center">
          <p>{r.none}</p>
          <p className="text-muted-foreground">{r.suggestion}</p>
        </div>
      ) : (
        <>
          <ul role="listbox" aria-label={r.heading} className="mt-4 flex flex-col gap-1">
            {results.map((entry, index) => {
              const badge = config ? valueBadge(entry.id, config) : null;
              const place = SEARCH_LABELS.section(entry.section) + (entry.tab ? ` · ${SEARCH_LABELS.tab(entry.section, entry.tab)}` : "");
              return (
                <li key={entry.id} role="option" aria-selected={index === active}>
                  <button ref={index === active ? activeRef : undefined} type="button" onClick={() => onShow(entry)}
                    className={`flex w-full items-center gap-3 rounded-md px-3 py-2 text-left hover:bg-accent ${index === active ? "bg-accent" : ""}`}>
                    {SECTION_ICONS[entry.section as SectionId]}
                    <span className="flex min-w-0 flex-1 flex-col">
                      <span>{entry.label}</span>
                      <span className="text-meta text-muted-foreground">{place}</span>
                    </span>
                    {badge && <span title={badge} className="max-w-48 truncate rounded bg-secondary px-1.5 py-0.5 text-meta">{badge}</span>}
                    <ChevronRight size={14} />
                  </button>
                </li>
              );
            })}
          </ul>
          <div aria-live="polite" className="sr-only">{results[active]?.label}</div>
          <div className="mt-3 flex gap-4 text-meta text-muted-foreground">
            <span><kbd>↑</kbd> <kbd>↓</kbd> {r.navigate}</span>
            <span><kbd>Enter</kbd> {r.open}</span>
            <span><kbd>Esc</kbd> {r.clear}</span>
          </div>
        </>
      )}
    </section>
  );
}

async function openConfigFile() {
  try {
    await unwrapResult(commands.openConfigFile());
  } catch (failure) {
    toast.error(copy.banner.openFailed, { description: errorMessage(failure), toasterId: SETTINGS_TOASTER });
  }
}

function FileBanner() {
  const snapshot = useConfigStore((s) => s.snapshot);
  const title = snapshot && fileBannerTitle(snapshot);
  if (!snapshot || !title) return null;
  const b = copy.banner;
  return (
    <div role="alert" className="rounded-lg border border-destructive/40 bg-destructive/10 p-3">
      <p className="font-medium">{title}</p>
      {snapshot.fileBroken && <p className="text-muted-foreground">{b.brokenBody}</p>}
      <ul className="mt-1">
        {snapshot.issues.map((issue, index) => (
          <li key={index} data-selectable>
            {issue.key && <><code className="font-mono">{issue.key}</code>: </>}
            {issue.message}
            {!snapshot.fileBroken && b.usingDefault}
          </li>
        ))}
      </ul>
      <p className="mt-1 text-meta text-muted-foreground" data-selectable>{b.configFile(snapshot.path)}</p>
      <button type="button" onClick={() => void openConfigFile()} className="mt-2 rounded-md border border-input px-2 py-1 text-xs hover:bg-accent">{b.open}</button>
    </div>
  );
}

function Overview({ onShow }: { onShow(id: string): void }) {
  const o = copy.overview;
  const terminal = copy.sections.terminal;
  const update = useUpdateStore((s) => availableVersion(s.status));
  const agents = needingAttention(useAgentCatalogStore((s) => s.entries));
  const row = "flex w-full items-center gap-3 rounded-lg border px-3 py-2 text-left hover:bg-accent";
  return (
    <div className="flex flex-col gap-4">
      <section>
        <h3 className="mb-2 text-meta font-medium uppercase tracking-wide text-muted-foreground">{o.common}</h3>
        <button type="button" onClick={() => onShow("terminal-font-family")} className="flex w-full items-center gap-3 rounded-lg border px-3 py-2 text-left hover:bg-accent">
          <SquareTerminal size={16} />
          <span className="flex flex-1 flex-col"><span>{terminal.label}</span><span className="text-meta text-muted-foreground">{terminal.description}</span></span>
          <ChevronRight size={14} />
        </button>
        <button type="button" onClick={() => onShow("worktrees-directory")} className="mt-2 flex w-full items-center gap-3 rounded-lg border px-3 py-2 text-left hover:bg-accent">
          <FolderGit2 size={16} />
          <span className="flex flex-1 flex-col"><span>{copy.projects.folder}</span><span className="text-meta text-muted-foreground">{copy.projects.folderHint}</span></span>
          <ChevronRight size={14} />
        </button>
        <button type="button" onClick={() => onShow("browser-agent-access")} className="mt-2 flex w-full items-center gap-3 rounded-lg border px-3 py-2 text-left hover:bg-accent">
          <Globe size={16} />
          <span className="flex flex-1 flex-col"><span>{browserSettingsCopy.tabs.access}</span><span className="text-meta text-muted-foreground">{browserSettingsCopy.section.description}</span></span>
          <ChevronRight size={14} />
        </button>
      </section>
      <section>
        <h3 className="mb-2 text-meta font-medium uppercase tracking-wide text-muted-foreground">{o.attention}</h3>
        <div className="flex flex-col gap-2">
          {update && (
            <button type="button" onClick={() => onShow("updates-automatic")} className={row}>
              <RefreshCw size={16} />
              <span className="flex flex-1 flex-col"><span>{copy.updates.attentionRow(update)}</span><span className="text-meta text-muted-foreground">{copy.updates.attentionHint}</span></span>
              <ChevronRight size={14} />
            </button>
          )}
          {agents.map((entry) => (
            <button key={entry.harness} type="button" onClick={() => onShow(`agent-${entry.harness}`)} className={row}>
              <AgentBrandIcon harness={entry.harness} size={16} />
              <span className="flex flex-1 flex-col"><span>{agentsSettingsCopy.names[entry.harness]}</span><span className="text-meta text-muted-foreground">{agentsSettingsCopy.badges[entry.hooks.state === "error" ? "error" : "partial"]}</span></span>
              <ChevronRight size={14} />
            </button>
          ))}
          {!update && agents.length === 0 && <p className="text-muted-foreground">{o.nothing}</p>}
        </div>
      </section>
    </div>
  );
}

function Advanced() {
  const snapshot = useConfigStore((s) => s.snapshot);
  const a = copy.advanced;
  const copyPath = async () => {
    try {
      await navigator.clipboard.writeText(snapshot?.path ?? "");
      toast.success(a.copied, { toasterId: SETTINGS_TOASTER });
    } catch {
      toast.error(a.copyFailed, { toasterId: SETTINGS_TOASTER });
    }
  };
  return (
    <section id="settings-config-file" tabIndex={-1} className="rounded-lg border p-4 outline-none">
      <h3 className="font-medium">{a.configHeading}</h3>
      <p className="text-muted-foreground">{a.configBody}</p>
      <code className="mt-2 block font-mono text-meta" data-selectable>{snapshot?.path}</code>
      <div className="mt-3 flex gap-2">
        <button type="button" onClick={() => void openConfigFile()} className="rounded-md border border-input px-3 py-1.5 text-xs hover:bg-accent">{copy.banner.open}</button>
        <button type="button" onClick={() => void copyPath()} className="rounded-md border border-input px-3 py-1.5 text-xs hover:bg-accent">{a.copyPath}</button>
      </div>
    </section>
  );
}
