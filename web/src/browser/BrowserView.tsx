// The embedded browser: its toolbar, the area the native page view is placed over, the notices
// shown in place of the page, the recording panel of an agent's page and the tab picker. The same
// view serves the main window, a page's own window, and previews of a remote host's ports.
import { ArrowLeft, ArrowRight, Bot, ExternalLink, Hand, LayoutList, Minimize2, RotateCw, Undo2, Users, X } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { focusForKey } from "../lib/keyboard-ring";
import { controlBeside } from "../lib/tab-order";
import { Tip } from "../workspace/menu";
import { browserCommands as api, browserEvents } from "./browser-api";
import { browserCopy as c } from "./browser-copy";
import { runPageCommand, useBrowserStore, worktreeTabs } from "./browser-store";
import { DrawnPageView, useDrawnFrames } from "./DrawnPageView";
import { EngineNotice } from "./EngineNotice";
import { OVERLAY_ATTRIBUTE, usePagePlacement } from "./page-placement";
import { RecordingPanel } from "./RecordingPanel";
import { TabList } from "./TabList";

export type PreviewRecovery = { reconnecting: boolean; detail: string | null; reconnect(): void };
export type PreviewMode = { onReturn(): void; recovery: PreviewRecovery | null };

type Props = {
  /** The page's own window: no return button, no tab picker, and "Return to the main window". */
  detached?: boolean;
  /** The remote host workspace's preview of a forwarded port. */
  preview?: PreviewMode;
  worktreePath?: string | null;
  onReturn?(): void;
};

function ToolButton({ label, onClick, disabled, pressed, children }: { label: string; onClick(): void; disabled?: boolean; pressed?: boolean; children: ReactNode }) {
  return (
    <Tip label={label} side="bottom">
      <button type="button" aria-label={label} aria-pressed={pressed} disabled={disabled} onClick={onClick}
        className="flex size-7 shrink-0 items-center justify-center rounded-md text-muted-foreground hover:bg-accent hover:text-foreground disabled:opacity-40">
        {children}
      </button>
    </Tip>
  );
}

// A new tab's address: its field reads empty, so a typed address is not appended to it.
const BLANK_PAGE = "about:blank";

/** The toolbar's address field of the view inside `root`, or of the window's first view; `forKey`
 * when a key the page did not hear moved the focus. */
function focusAddress(root: ParentNode = document, forKey = false) {
  const field = root.querySelector<HTMLInputElement>("input[data-browser-address]");
  if (forKey) focusForKey(field);
  else field?.focus();
  // A field that kept the page's focus hears no focus event: its text is chosen here as well, so
  // that a typed address replaces it.
  field?.select();
}

function AddressField({ url, readOnly, onSubmit }: { url: string; readOnly: boolean; onSubmit(text: string): void }) {
  const [typing, setTyping] = useState<string | null>(null);
  return (
    <form className="min-w-0 flex-1" onSubmit={(event) => {
      event.preventDefault();
      const text = (typing ?? "").trim();
      if (text) onSubmit(text);
      setTyping(null);
    }}>
      <input name="address" data-browser-address="" aria-label={c.address} placeholder={c.addressPlaceholder} readOnly={readOnly}
        value={typing ?? (url === BLANK_PAGE ? "" : url)} onChange={(event) => setTyping(event.target.value)}
        onFocus={(event) => event.currentTarget.select()} onBlur={() => setTyping(null)}
        className="h-7 w-full rounded-md border border-input bg-transparent px-2 font-mono text-meta outline-none focus-visible:ring-1 focus-visible:ring-ring" />
    </form>
  );
}

function Centered({ children }: { children: ReactNode }) {
  return <div className="absolute inset-0 flex flex-col items-center justify-center gap-2 p-6 text-center">{children}</div>;
}

/** A page that shows nothing until it is reloaded: why, and Reload. */
function ReloadNotice({ title, body }: { title: string; body: string }) {
  return (
    <Centered>
      <h2 className="text-base font-medium">{title}</h2>
      <p className="text-muted-foreground">{body}</p>
      <button type="button" onClick={() => void runPageCommand(() => api.reload(false))} className="rounded-md border border-input px-3 py-1.5 hover:bg-accent">{c.reload}</button>
    </Centered>
  );
}

function NoTab({ worktreePath }: { worktreePath: string | null }) {
  const [text, setText] = useState("");
  return (
    <Centered>
      <h2 className="text-base font-medium">{c.noTabTitle}</h2>
      <p className="text-muted-foreground">{c.noTabBody}</p>
      <form className="flex w-full max-w-sm gap-2" onSubmit={(event) => {
        event.preventDefault();
        // The new tab's address field takes the keyboard, as in a browser.
        if (worktreePath !== null) void useBrowserStore.getState().newPage(worktreePath, text.trim() || null).then(() => focusAddress());
      }}>
        <input aria-label={c.addressPlaceholder} placeholder={c.addressPlaceholder} value={text} onChange={(event) => setText(event.target.value)}
          className="h-8 min-w-0 flex-1 rounded-md border border-input bg-transparent px-2 text-ui outline-none focus-visible:ring-1 focus-visible:ring-ring" />
        <button type="submit" disabled={worktreePath === null} className="rounded-md bg-primary px-3 text-primary-foreground disabled:opacity-50">{c.newTab}</button>
      </form>
    </Centered>
  );
}

export function BrowserView({ detached = false, preview, worktreePath = null, onReturn }: Props) {
  const state = useBrowserStore((s) => s.state);
  const starting = useBrowserStore((s) => s.starting);
  const failure = useBrowserStore((s) => s.failure);
  const agentAction = useBrowserStore((s) => s.agentAction);
  const info = useBrowserStore((s) => s.pages.find((p) => p.id === s.state.page) ?? null);
  const [pickerOpen, setPickerOpen] = useState(false);
  const pickerToggle = useRef<HTMLButtonElement>(null);
  const area = useRef<HTMLDivElement>(null);
  const toolbar = useRef<HTMLDivElement>(null);
  const store = useBrowserStore.getState();

  const running = state.status === "running";
  // In the main window the view follows the selected worktree: another worktree's page is not
  // shown here; this worktree's newest tab is, when it has one.
  const otherWorktree = !detached && !preview && worktreePath !== null && info !== null &&
    info.owner.kind === "workspace" && info.owner.worktreePath !== worktreePath;
  const ownTab = useBrowserStore((s) => (worktreePath === null ? null : worktreeTabs(s.pages, worktreePath).at(-1)?.id ?? null));
  useEffect(() => {
    if (otherWorktree && ownTab !== null) void useBrowserStore.getState().showPage(ownTab);
  }, [otherWorktree, ownTab]);
  const page = running && !otherWorktree ? state.page : null;
  const shownHere = page !== null && (detached || !state.detached);
  const recovery = preview?.recovery ?? null;
  const previewFailed = preview !== undefined && recovery === null && running && state.error !== null;
  const crashed = shownHere && state.crashed;
  const placed = shownHere && recovery === null && !previewFailed && !crashed;
  usePagePlacement(area, placed ? page : null);
  // Windowless, this page draws the view itself, and no page opens a window of its own.
  const { drawn, frame } = useDrawnFrames();

  // A native view over the page area keeps the keyboard until Tab, Shift+Tab, Escape or F6 gives
  // it back to this page: on to the control after the area, back to the one before it, or to the
  // address field. The page never heard that key, so the focus it gives is marked as the keyboard's.
  useEffect(() => {
    if (!placed || drawn) return;
    const subscription = browserEvents.viewLeft.listen(({ payload }) => {
      if (payload.to === "address") focusAddress(toolbar.current ?? undefined, true);
      else if (area.current) focusForKey(controlBeside(area.current, payload.to === "next"));
    });
    // Without the bridge there is nothing to hear.
    subscription.catch(() => {});
    return () => void subscription.then((unlisten) => unlisten(), () => {});
  }, [placed, drawn]);

  useEffect(() => {
    if (!pickerOpen) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      setPickerOpen(false);
      pickerToggle.current?.focus();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [pickerOpen]);

  const navEnabled = shownHere && recovery === null;
  const agentPage = info?.agentPage ?? false;
  const holding = info?.holder === "person";
  const full = !preview;

  let body: ReactNode = null;
  if (recovery !== null) {
    body = (
      <Centered>
        <h2 className="text-base font-medium">{recovery.reconnecting ? c.reconnecting : c.connectionLost}</h2>
        <p className="text-muted-foreground">{c.reconnectBody}</p>
        {!recovery.reconnecting && recovery.detail && <p className="text-meta text-muted-foreground" data-selectable>{recovery.detail}</p>}
        <button type="button" disabled={recovery.reconnecting} onClick={recovery.reconnect} className="rounded-md border border-input px-3 py-1.5 hover:bg-accent disabled:opacity-50">{c.reconnect}</button>
      </Centered>
    );
  } else if (!running) {
    if (starting) body = <Centered><p className="text-muted-foreground">{c.starting}</p></Centered>;
    else if (failure?.kind === "browserEngineMissing" || failure?.kind === "browserEngineOutdated")
      body = <Centered><EngineNotice outdated={failure.kind === "browserEngineOutdated"} /></Centered>;
    else
      body = (
        <Centered>
          <h2 className="text-base font-medium">{c.couldNotStart}</h2>
          <p className="text-muted-foreground" data-selectable>{failure?.message ?? state.error ?? c.engineStopped}</p>
          <button type="button" onClick={() => void store.start()} className="rounded-md border border-input px-3 py-1.5 hover:bg-accent">{c.tryAgain}</button>
        </Centered>
      );
  } else if (previewFailed) {
    body = <ReloadNotice title={c.previewFailed} body={c.previewFailedBody} />;
  } else if (otherWorktree) {
    body = <NoTab worktreePath={worktreePath} />;
  } else if (crashed) {
    body = <ReloadNotice title={c.crashed} body={c.crashedBody} />;
  } else if (state.page !== null && state.detached && !detached) {
    body = <Centered><h2 className="text-base font-medium">{c.detachedTitle}</h2><p className="text-muted-foreground">{c.detachedBody}</p></Centered>;
  } else if (state.page === null) {
    body = <NoTab worktreePath={worktreePath} />;
  }

  return (
    <div className="flex h-full min-h-0 flex-col bg-background">
      <div ref={toolbar} role="toolbar" aria-label={c.toolbar} className="flex h-10 shrink-0 items-center gap-1 border-b border-hairline px-2">
        {!detached && (onReturn || preview) && (
          <ToolButton label={preview ? c.backToPreviews : c.switchToTeam} onClick={() => (preview ? preview.onReturn() : onReturn?.())}>
            {preview ? <ArrowLeft size={16} /> : <Users size={16} />}
          </ToolButton>
        )}
        <ToolButton label={c.back} disabled={!navEnabled || !state.canGoBack} onClick={() => void runPageCommand(() => api.back())}><ArrowLeft size={16} /></ToolButton>
        <ToolButton label={c.forward} disabled={!navEnabled || !state.canGoForward} onClick={() => void runPageCommand(() => api.forward())}><ArrowRight size={16} /></ToolButton>
        {state.loading && navEnabled
          ? <ToolButton label={c.stopLoading} onClick={() => void runPageCommand(() => api.stop())}><X size={16} /></ToolButton>
          : <ToolButton label={c.reload} disabled={!navEnabled} onClick={() => void runPageCommand(() => api.reload(false))}><RotateCw size={16} /></ToolButton>}
        <AddressField url={otherWorktree ? "" : state.url} readOnly={!full} onSubmit={(text) => {
          void store.navigate(text);
          // As in a browser, the keys go to the page once its navigation has started, not on into
          // the address. The page view drawn here takes them; a native view is outside this page.
          area.current?.querySelector<HTMLElement>("canvas[data-page]")?.focus();
        }} />
        {full && !detached && (
          <Tip label={c.pickTab} side="bottom">
            <button ref={pickerToggle} type="button" aria-label={c.pickTab} aria-expanded={pickerOpen} onClick={() => setPickerOpen(!pickerOpen)}
              className="flex size-7 items-center justify-center rounded-md text-muted-foreground hover:bg-accent"><LayoutList size={16} /></button>
          </Tip>
        )}
        {full && (
          <>
            <ToolButton label={agentPage ? c.agentUses : c.letAgent} pressed={agentPage} disabled={!shownHere || page === null}
              onClick={() => page !== null && void store.assignAgentPage(page)}><Bot size={16} /></ToolButton>
            {agentPage && page !== null && (
              holding
                ? <ToolButton label={c.giveBack} disabled={!shownHere} onClick={() => void store.handBack(page)}><Undo2 size={16} /></ToolButton>
                : <ToolButton label={c.takeOver} disabled={!shownHere} onClick={() => void store.takeControl(page)}><Hand size={16} /></ToolButton>
            )}
            {holding && <span className="sr-only" role="status">{c.holding}</span>}
            {agentAction && (
              <span role="status" className="flex min-w-0 items-center gap-1.5 truncate text-meta text-muted-foreground">
                <span aria-hidden className="size-1.5 shrink-0 animate-pulse rounded-full bg-agent" />
                {c.inControl(agentAction.agent, agentAction.summary)}
              </span>
            )}
            {detached
              ? <ToolButton label={c.attach} disabled={page === null} onClick={() => page !== null && void store.attachPage(page)}><Minimize2 size={16} /></ToolButton>
              : !drawn && <ToolButton label={c.detach} disabled={!shownHere} onClick={() => page !== null && void store.detachPage(page)}><ExternalLink size={16} /></ToolButton>}
          </>
        )}
      </div>
      {full && agentPage && page !== null && shownHere && <RecordingPanel page={page} holding={holding} />}
      <div className="relative min-h-0 flex-1 overflow-hidden">
        {running && failure !== null && <p role="alert" className="absolute inset-x-0 top-0 z-10 bg-destructive/15 px-3 py-1 text-meta text-destructive">{failure.message}</p>}
        <div ref={area} className="absolute inset-0">
          {body ?? (drawn && placed && frame !== null && frame.page === page && <DrawnPageView frame={frame} onGiveBack={() => focusAddress(toolbar.current ?? undefined)} />)}
        </div>
        {full && !detached && (
          <div {...(pickerOpen ? { [OVERLAY_ATTRIBUTE]: "" } : {})} inert={!pickerOpen}
            className={`absolute top-0 right-0 z-20 max-h-full w-[min(17.5rem,calc(100%-1.5rem))] overflow-auto rounded-bl-lg border-b border-l bg-popover transition-transform duration-[225ms] ${pickerOpen ? "translate-y-0" : "-translate-y-full"}`}>
            <TabList worktreePath={worktreePath} picker onPicked={() => setPickerOpen(false)} />
          </div>
        )}
      </div>
    </div>
  );
}
