// The browser tabs of one worktree, with thumbnails and their agent and control state. It fills the
// context panel's Browser section and, as a picker, the panel inside the browser view.
import { Plus, X } from "lucide-react";
import { AgentBrandIcon } from "../workspace/AgentBrandIcon";
import type { BrowserPageInfo } from "./browser-api";
import { agentName, browserCopy } from "./browser-copy";
import { useBrowserStore, worktreeTabs } from "./browser-store";

const t = browserCopy.tabs;
const KNOWN_ICONS = new Set(["claude", "codex", "opencode", "omp"]);

function Dot({ pulsing, hollow = false }: { pulsing: boolean; hollow?: boolean }) {
  return <span aria-hidden className={`size-1.5 shrink-0 rounded-full ${hollow ? "border border-muted-foreground" : "bg-agent"} ${pulsing ? "animate-pulse" : ""}`} />;
}

function Tab({ page, current, thumbnail, onPicked }: { page: BrowserPageInfo; current: boolean; thumbnail: string | undefined; onPicked?(): void }) {
  const title = page.title || t.untitled;
  const { showPage, closePage } = useBrowserStore.getState();
  return (
    <li className="group relative">
      <button type="button" aria-current={current ? "page" : undefined}
        onClick={() => {
          void showPage(page.id);
          onPicked?.();
        }}
        className={`flex w-full flex-col gap-1 rounded-md border p-1.5 text-left hover:bg-accent ${current ? "border-agent bg-accent" : "border-hairline"}`}>
        <span className="block aspect-[16/10] w-full overflow-hidden rounded bg-secondary">
          {thumbnail && <img alt="" src={`data:image/png;base64,${thumbnail}`} className="w-full object-cover object-top" />}
        </span>
        <span className="truncate font-medium">{title}</span>
        <span className="truncate font-mono text-meta text-muted-foreground">{page.url}</span>
        <span className="flex flex-wrap items-center gap-x-2 gap-y-0.5 text-meta text-muted-foreground">
          {page.crashed ? (
            <span className="text-destructive">{t.crashed}</span>
          ) : page.agent === null ? (
            <span className="flex items-center gap-1"><Dot pulsing={page.loading} hollow={!page.loading} />{page.loading ? t.loading : t.loaded}</span>
          ) : (
            <span className="flex items-center gap-1">
              {KNOWN_ICONS.has(page.agent) && <AgentBrandIcon harness={page.agent} size={12} />}
              {t.working(agentName(page.agent))}
              <Dot pulsing />
            </span>
          )}
          {page.detached && <span>{t.ownWindow}</span>}
          {page.holder === "person" && <span>{t.youUse}</span>}
          {page.agentPage && <span>{t.agentsTab}</span>}
        </span>
      </button>
      <button type="button" aria-label={t.close(title)} onClick={() => void closePage(page.id)}
        className="absolute top-2.5 right-2.5 rounded bg-background/80 p-0.5 opacity-0 group-hover:opacity-100 focus-visible:opacity-100 hover:bg-accent">
        <X size={12} />
      </button>
    </li>
  );
}

/** Opens a blank tab; the keyboard, when its button had it, goes on to the view's address field: the
 * list's own button leaves when the list redraws with the new tab. */
async function openNewTab(worktreePath: string, hadFocus: boolean) {
  await useBrowserStore.getState().newPage(worktreePath, null);
  if (!hadFocus) return;
  requestAnimationFrame(() => document.querySelector<HTMLElement>("[data-browser-address]")?.focus());
}

export function TabList({ worktreePath, picker = false, onPicked }: { worktreePath: string | null; picker?: boolean; onPicked?(): void }) {
  const pages = useBrowserStore((s) => s.pages);
  const thumbnails = useBrowserStore((s) => s.thumbnails);
  const shown = useBrowserStore((s) => s.state.page);
  const tabs = worktreePath === null ? [] : worktreeTabs(pages, worktreePath);
  const newTab = worktreePath !== null && (
    <button type="button" onClick={(event) => void openNewTab(worktreePath, event.currentTarget === document.activeElement)}
      className="flex items-center gap-1 rounded-md border border-input px-2 py-1 text-meta hover:bg-accent">
      <Plus size={12} />{t.untitled}
    </button>
  );
  return (
    <div className="flex flex-col gap-2 p-2">
      {!picker && tabs.length > 0 && (
        <div className="flex items-center justify-between gap-2">
          <span className="text-meta text-muted-foreground">{t.count(tabs.length)}</span>
          {newTab}
        </div>
      )}
      {tabs.length === 0 ? (
        <div className="flex flex-col items-center gap-1 p-4 text-center">
          <p className="font-medium">{t.emptyTitle}</p>
          <p className="text-meta text-muted-foreground">{t.emptyBody}</p>
          {newTab}
        </div>
      ) : (
        <ul className="flex flex-col gap-2">
          {tabs.map((page) => <Tab key={page.id} page={page} current={page.id === shown} thumbnail={thumbnails[page.id]} onPicked={onPicked} />)}
        </ul>
      )}
    </div>
  );
}
