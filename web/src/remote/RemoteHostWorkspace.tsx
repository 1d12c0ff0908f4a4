// The main area of the Remote view: the selected host's toolbar and actions, and its Terminal and
// Previews tabs. A preview opened in Vesk replaces the tabs with the embedded browser until the
// person goes back or the page stops being that preview's.
import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import * as Tabs from "@radix-ui/react-tabs";
import { ChevronDown, MoreHorizontal, PanelLeft, Plus } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useShallow } from "zustand/react/shallow";
import type { RemoteHost } from "../bindings/commands";
import { BrowserView, type PreviewRecovery } from "../browser/BrowserView";
import { useBrowserStore } from "../browser/browser-store";
import { EngineNotice } from "../browser/EngineNotice";
import { useMedia, WIDE_LAYOUT } from "../app/use-media";
import { useNavigationStore } from "../stores/navigation-store";
import { buttonClass, ConfirmDialog, destructiveButtonClass, inputClass, primaryButtonClass } from "../workspace/dialogs/dialog-frame";
import { IconDialog } from "../workspace/IconDialog";
import { MenuContent, MenuItem, MenuRoot, MenuSeparator, MenuTrigger } from "../workspace/menu";
import { SidebarEntityIcon } from "../workspace/SidebarEntityIcon";
import { AddHostDialog, PrepareHostDialog, ServerDirectoryDialog } from "./HostDialogs";
import { HostStatus } from "./HostStatus";
import { hostPreviews, PREVIEW_LABELS, selectedHost, useHostsStore, type PreviewSlot } from "./hosts-store";
import { remoteCall, remoteCommands } from "./remote-api";
import { remoteCopy as c } from "./remote-copy";
import { attachShell, disposeShell, enterShellFromPanel, focusConnectedShell, focusShell, hostShellKey, openShell, useShellStatusStore } from "./remote-shells";
import { parsePort } from "./setup-rules";

const REFRESH_MS = 2200;

/** The preview page opened in Vesk: which tunnel it shows and which page held the view before. */
type OpenedPreview = { hostId: string; port: number; tunnelId: string; page: number };

let pageBeforePreview: number | null = null;

export function RemoteHostWorkspace() {
  const hosts = useHostsStore((s) => s.hosts);
  const host = useHostsStore(selectedHost);
  const hostList = useHostsStore((s) => s.hostList);
  const probe = useHostsStore((s) => (s.hostId ? s.probes[s.hostId] : undefined));
  const wide = useMedia(WIDE_LAYOUT);
  const panelVisible = useNavigationStore((s) => (wide ? !s.panelCollapsed : s.drawerOpen));
  const [forgetError, setForgetError] = useState<string | null>(null);
  const [opened, setOpened] = useState<OpenedPreview | null>(null);
  const [tab, setTab] = useState("terminal");

  useEffect(() => {
    void useHostsStore.getState().load().then(() => useHostsStore.getState().refreshPreviews());
  }, []);
  // Hosts saved or forgotten in another window show once this one is looked at again.
  useEffect(() => {
    const reload = () => {
      if (document.visibilityState === "visible") void useHostsStore.getState().load();
    };
    window.addEventListener("focus", reload);
    document.addEventListener("visibilitychange", reload);
    return () => {
      window.removeEventListener("focus", reload);
      document.removeEventListener("visibilitychange", reload);
    };
  }, []);
  useEffect(() => {
    const timer = setInterval(() => {
      if (document.visibilityState !== "visible" || useHostsStore.getState().hosts.length === 0) return;
      void useHostsStore.getState().refreshPreviews();
      void useHostsStore.getState().refreshHostStatus();
    }, REFRESH_MS);
    return () => clearInterval(timer);
  }, []);
  // Leaving the workspace shows again the page a preview replaced, unless the Remote view stays.
  useEffect(() => {
    return () => {
      const earlier = pageBeforePreview;
      pageBeforePreview = null;
      if (earlier !== null && useNavigationStore.getState().activeView !== "remote") {
        void useBrowserStore.getState().showPage(earlier);
      }
    };
  }, []);
  useEffect(() => {
    setForgetError(null);
  }, [host?.id]);

  const banner = host?.connectionDetail ?? probe?.detail ?? null;
  return (
    <div className="flex h-full min-h-0 flex-col bg-background">
      <Toolbar host={host} hosts={hosts} panelVisible={panelVisible} wide={wide} onForgetError={setForgetError} />
      {banner && <p role="status" className="border-b px-3 py-1.5 text-meta text-muted-foreground" data-selectable>{banner}</p>}
      {forgetError && <p role="alert" className="border-b bg-destructive/10 px-3 py-1.5 text-meta text-destructive">{forgetError}</p>}
      {hostList?.phase === "error" && (
        <div role="alert" className="flex items-center gap-2 border-b bg-destructive/10 px-3 py-1.5 text-meta text-destructive">
          <span className="flex-1">{hostList.error}</span>
          <button type="button" className={buttonClass} onClick={() => void useHostsStore.getState().load()}>{c.retry}</button>
        </div>
      )}
      <div className="min-h-0 flex-1">
        {!host ? (
          <p className="p-6 text-center text-muted-foreground">
            {hostList === undefined || hostList.phase === "loading" ? c.loading : c.emptyBody}
          </p>
        ) : (
          <HostBody key={host.id} host={host} tab={tab} setTab={setTab} opened={opened} setOpened={setOpened} />
        )}
      </div>
    </div>
  );
}

function Toolbar({ host, hosts, panelVisible, wide, onForgetError }: {
  host: RemoteHost | undefined;
  hosts: RemoteHost[];
  panelVisible: boolean;
  wide: boolean;
  onForgetError(error: string | null): void;
}) {
  const [dialog, setDialog] = useState<"add" | "prepare" | "icon" | "directory" | "forget" | null>(null);
  const [removing, setRemoving] = useState(false);
  const menuButton = useRef<HTMLButtonElement>(null);
  const checkouts = useHostsStore((s) => (host ? s.checkouts.filter((checkout) => checkout.hostId === host.id).length : 0));
  const checking = useHostsStore((s) => (host ? s.probes[host.id]?.phase === "checking" : false));
  const closeDialog = () => {
    setDialog(null);
    requestAnimationFrame(() => menuButton.current?.focus());
  };
  const forget = async () => {
    if (!host) return;
    setRemoving(true);
    onForgetError(null);
    try {
      await useHostsStore.getState().removeHost(host.id);
      await disposeShell(hostShellKey(host.id));
    } catch (error) {
      onForgetError((error as Error).message);
    } finally {
      setRemoving(false);
      closeDialog();
    }
  };
  return (
    <div role="toolbar" aria-label={c.title} className="flex h-10 shrink-0 items-center gap-2 border-b border-hairline px-2">
      <button type="button" onClick={() => useNavigationStore.getState().togglePanel(wide)}
        className="flex h-7 items-center gap-1.5 rounded-md px-2 text-muted-foreground hover:bg-accent hover:text-foreground">
        <PanelLeft size={14} aria-hidden />
        {panelVisible ? c.hideHosts : c.showHosts}
      </button>
      <h1 className="font-medium">{c.title}</h1>
      {!panelVisible && hosts.length > 0 && (
        <>
          <HostSelect hosts={hosts} host={host} />
          {host && <HostStatus status={host.status} />}
        </>
      )}
      <span className="flex-1" />
      {!panelVisible && (
        hosts.length > 0 ? (
          <button type="button" aria-label={c.addHost} title={c.addHost} onClick={() => setDialog("add")}
            className="flex size-7 items-center justify-center rounded-md text-muted-foreground hover:bg-accent">
            <Plus size={14} aria-hidden />
          </button>
        ) : (
          <button type="button" className={buttonClass} onClick={() => setDialog("add")}>
            <span className="flex items-center gap-1.5"><Plus size={14} aria-hidden />{c.addHost}</span>
          </button>
        )
      )}
      {host && (
        <MenuRoot>
          <MenuTrigger asChild>
            <button ref={menuButton} type="button" aria-label={c.actions}
              className="flex size-7 items-center justify-center rounded-md text-muted-foreground hover:bg-accent">
              <MoreHorizontal size={16} aria-hidden />
            </button>
          </MenuTrigger>
          <MenuContent label={c.actions} align="end">
            <MenuItem disabled={checking} onSelect={() => void useHostsStore.getState().probe(host.id)}>{c.checkConnection}</MenuItem>
            <MenuItem onSelect={() => setDialog("prepare")}>{c.prepareHost}</MenuItem>
            <MenuItem onSelect={() => setDialog("icon")}>{c.changeIcon}</MenuItem>
            <MenuItem onSelect={() => setDialog("directory")}>{c.editServerDirectory}</MenuItem>
            <MenuSeparator />
            <MenuItem destructive disabled={removing || checkouts > 0} onSelect={() => setDialog("forget")}>{c.forgetHost}</MenuItem>
            {checkouts > 0 && <p className="px-2 py-1 text-meta text-muted-foreground">{c.forgetBlocked}</p>}
          </MenuContent>
        </MenuRoot>
      )}
      {dialog === "add" && <AddHostDialog onClose={closeDialog} />}
      {dialog === "prepare" && host && <PrepareHostDialog host={host} onClose={closeDialog} />}
      {dialog === "directory" && host && <ServerDirectoryDialog host={host} onClose={closeDialog} />}
      {dialog === "icon" && host && <IconDialog kind="host" id={host.id} name={host.label} onClose={closeDialog} />}
      {dialog === "forget" && host && (
        <ConfirmDialog title={c.forgetTitle} body={c.forgetBody} onClose={removing ? undefined : closeDialog}>
          <button type="button" className={buttonClass} disabled={removing} onClick={closeDialog}>{c.cancel}</button>
          <button type="button" className={destructiveButtonClass} disabled={removing} onClick={() => void forget()}>{c.forgetHost}</button>
        </ConfirmDialog>
      )}
    </div>
  );
}

function HostSelect({ hosts, host }: { hosts: RemoteHost[]; host: RemoteHost | undefined }) {
  return (
    <MenuRoot>
      <MenuTrigger asChild>
        <button type="button" aria-label={c.host} className="flex h-7 max-w-[14rem] items-center gap-1.5 rounded-md border border-input px-2 hover:bg-accent">
          {host && <SidebarEntityIcon kind="host" id={host.id} />}
          <span className="truncate">{host?.label ?? c.host}</span>
          <ChevronDown size={14} aria-hidden />
        </button>
      </MenuTrigger>
      <MenuContent label={c.host}>
        {hosts.map((entry) => (
          <MenuItem key={entry.id} onSelect={() => useHostsStore.getState().selectHost(entry.id)}>
            <SidebarEntityIcon kind="host" id={entry.id} />
            <span className="truncate">{entry.label}</span>
          </MenuItem>
        ))}
      </MenuContent>
    </MenuRoot>
  );
}

function HostBody({ host, tab, setTab, opened, setOpened }: {
  host: RemoteHost;
  tab: string;
  setTab(tab: string): void;
  opened: OpenedPreview | null;
  setOpened(opened: OpenedPreview | null): void;
}) {
  const browserPage = useBrowserStore((s) => (s.state.status === "running" ? s.state.page : null));
  const slot = useHostsStore((s) => (opened ? hostPreviews(s.previews, opened.hostId).find((p) => p.port === opened.port) : undefined));
  const showingPreview =
    opened !== null &&
    opened.hostId === host.id &&
    browserPage === opened.page &&
    slot !== undefined &&
    slot.phase !== "stopping" &&
    (slot.tunnel === undefined || slot.tunnel.id === opened.tunnelId);

  if (showingPreview && opened) {
    const active = slot.phase === "ready";
    const recovery: PreviewRecovery | null = active
      ? null
      : {
          reconnecting: slot.phase === "starting" || slot.phase === "connecting",
          detail: slot.error ?? slot.tunnel?.detail ?? null,
          reconnect: () => void useHostsStore.getState().startPreview(opened.hostId, opened.port),
        };
    return <BrowserView preview={{ onReturn: () => setOpened(null), recovery }} />;
  }
  return (
    <Tabs.Root value={tab} onValueChange={setTab} className="flex h-full min-h-0 flex-col">
      <Tabs.List aria-label={c.tools} className="flex shrink-0 gap-1 border-b px-2">
        {(["terminal", "previews"] as const).map((value) => (
          <Tabs.Trigger key={value} value={value}
            className="border-b-2 border-transparent px-2 py-1.5 text-muted-foreground data-[state=active]:border-foreground data-[state=active]:text-foreground">
            {value === "terminal" ? c.terminal : c.previews}
          </Tabs.Trigger>
        ))}
      </Tabs.List>
      <Tabs.Content value="terminal" forceMount className="relative min-h-0 flex-1 data-[state=inactive]:hidden"
        onKeyDown={(event) => enterShellFromPanel(hostShellKey(host.id), event)}>
        <TerminalTab host={host} />
      </Tabs.Content>
      <Tabs.Content value="previews" className="min-h-0 flex-1 overflow-auto">
        <PreviewsTab host={host} onOpened={setOpened} />
      </Tabs.Content>
    </Tabs.Root>
  );
}

function TerminalTab({ host }: { host: RemoteHost }) {
  const key = hostShellKey(host.id);
  const shell = useShellStatusStore((s) => s.shells[key]);
  const container = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!container.current) return undefined;
    return attachShell(key, container.current);
  }, [key]);
  const connect = () => {
    // The keyboard goes into the shell once it is open.
    if (container.current) void openShell(key, { kind: "host", hostId: host.id }, container.current).then((opened) => opened && focusShell(key));
    // Working on the host in its shell: its server connects too, so the host reads as connected.
    void useHostsStore.getState().connect(host.id);
  };
  const phase = shell?.phase;
  const overlay = phase !== "connected";
  return (
    <div className="absolute inset-0">
      <div ref={container} className="absolute inset-0 p-1" onClick={() => focusConnectedShell(key)} />
      {overlay && (
        <div className="absolute inset-0 flex flex-col items-center justify-center gap-2 bg-background/90 p-6 text-center">
          {phase === "connecting" || phase === "stopping" ? (
            <p role="status">{phase === "connecting" ? c.connecting : c.disconnecting}</p>
          ) : shell?.error ? (
            <p role="alert" className="text-destructive" data-selectable>{shell.error}</p>
          ) : (
            <p className="text-muted-foreground">{phase === "ended" ? c.shellEnded : c.shellFirst}</p>
          )}
          <button type="button" className={primaryButtonClass} disabled={phase === "connecting" || phase === "stopping"} onClick={connect}>
            {c.connect}
          </button>
        </div>
      )}
    </div>
  );
}

function PreviewsTab({ host, onOpened }: { host: RemoteHost; onOpened(opened: OpenedPreview): void }) {
  const [text, setText] = useState("");
  const [invalid, setInvalid] = useState(false);
  const slots = useHostsStore(useShallow((s) => hostPreviews(s.previews, host.id)));
  const previewsError = useHostsStore((s) => s.previewsError);
  return (
    <div className="flex flex-col gap-4 p-4">
      <form
        className="flex flex-col gap-1.5"
        onSubmit={(event) => {
          event.preventDefault();
          const port = parsePort(text.trim());
          if (port === null) {
            setInvalid(true);
            return;
          }
          setInvalid(false);
          setText("");
          void useHostsStore.getState().startPreview(host.id, port);
        }}
      >
        <label htmlFor="remote-port" className="font-medium">{c.remotePort}</label>
        <p className="text-meta text-muted-foreground">{c.portHint}</p>
        <div className="flex gap-2">
          <input id="remote-port" inputMode="numeric" placeholder="5173" value={text} aria-invalid={invalid || undefined}
            onChange={(event) => setText(event.target.value)} className={`${inputClass} max-w-[10rem]`} />
          <button type="submit" className={primaryButtonClass}>{c.forwardPort}</button>
        </div>
        {invalid && <p role="alert" className="text-meta text-destructive">{c.badPort}</p>}
      </form>
      {previewsError && (
        <div role="alert" className="flex items-center gap-2 rounded-md bg-destructive/10 px-3 py-1.5 text-meta text-destructive">
          <span className="flex-1">{previewsError}</span>
          <button type="button" className={buttonClass} onClick={() => void useHostsStore.getState().refreshPreviews()}>{c.retry}</button>
        </div>
      )}
      {slots.length === 0 ? (
        <p className="text-muted-foreground">{c.noPreviews}</p>
      ) : (
        <ul className="flex flex-col gap-2">
          {slots.map((slot) => (
            <PreviewRow key={slot.port} host={host} slot={slot} onOpened={onOpened} />
          ))}
        </ul>
      )}
    </div>
  );
}

type EngineProblem = "missing" | "outdated" | null;

function PreviewRow({ host, slot, onOpened }: { host: RemoteHost; slot: PreviewSlot; onOpened(opened: OpenedPreview): void }) {
  const [opening, setOpening] = useState(false);
  const [openError, setOpenError] = useState<string | null>(null);
  const [engineProblem, setEngineProblem] = useState<EngineProblem>(null);
  const engineBusy = useBrowserStore((s) => s.engineBusy);
  const engine = useBrowserStore((s) => s.engine);
  const engineError = useBrowserStore((s) => s.engineError);
  const active = slot.phase === "ready";
  const broken = slot.phase === "disconnected" || slot.phase === "failed";
  useEffect(() => {
    if (engineProblem && engine?.state === "ready" && !engineError && !engineBusy) setEngineProblem(null);
  }, [engine, engineError, engineBusy, engineProblem]);

  // Every step is dropped once the host changed, the tunnel is no longer the active one, or the row went.
  const stillCurrent = (tunnelId: string) => {
    const state = useHostsStore.getState();
    const now = hostPreviews(state.previews, host.id).find((p) => p.port === slot.port);
    return state.hostId === host.id && now?.phase === "ready" && now.tunnel?.id === tunnelId;
  };

  const openInVesk = async () => {
    const tunnel = slot.tunnel;
    if (!tunnel) return;
    setOpening(true);
    setOpenError(null);
    try {
      const page = await remoteCall(remoteCommands.previewOpen(tunnel.id, host.id));
      if (!stillCurrent(tunnel.id)) return;
      const browser = useBrowserStore.getState();
      const shown = browser.state.status === "running" ? browser.state.page : null;
      if (pageBeforePreview === null && shown !== null && shown !== page.id) pageBeforePreview = shown;
      await browser.showPage(page.id);
      if (!stillCurrent(tunnel.id)) return;
      onOpened({ hostId: host.id, port: slot.port, tunnelId: tunnel.id, page: page.id });
    } catch (error) {
      if (!stillCurrent(tunnel.id)) return;
      await useBrowserStore.getState().loadEngine();
      const state = useBrowserStore.getState().engine?.state;
      if (state === "missing" || state === "outdated") setEngineProblem(state);
      else setOpenError((error as Error).message);
    } finally {
      setOpening(false);
    }
  };

  const openExternal = async () => {
    if (!slot.tunnel) return;
    setOpenError(null);
    try {
      await remoteCall(remoteCommands.previewOpenExternal(slot.tunnel.id, host.id));
    } catch (error) {
      setOpenError((error as Error).message);
    }
  };

  const errorLine = slot.error ?? openError ?? slot.tunnel?.detail ?? null;
  return (
    <li className="flex flex-col gap-2 rounded-md border p-3">
      <div className="flex items-center gap-3">
        <span className="font-medium">{c.portRow(slot.port)}</span>
        <span className={`flex items-center gap-1.5 text-meta ${broken ? "text-destructive" : "text-muted-foreground"}`}>
          <span aria-hidden className={`size-2 rounded-full ${active ? "bg-live" : "border border-muted-foreground"}`} />
          {PREVIEW_LABELS[slot.phase]}
        </span>
        {active && slot.tunnel && <code className="truncate font-mono text-meta" data-selectable>{slot.tunnel.url}</code>}
        <span className="flex-1" />
        {active && (
          <div className="flex">
            <button type="button" className={`${buttonClass} rounded-r-none`} disabled={opening || engineBusy} onClick={() => void openInVesk()}>
              {c.openInVesk}
            </button>
            <DropdownMenu.Root>
              <DropdownMenu.Trigger asChild>
                <button type="button" aria-label={c.openOptions(slot.port)} className={`${buttonClass} rounded-l-none border-l-0 px-1.5`}>
                  <ChevronDown size={14} aria-hidden />
                </button>
              </DropdownMenu.Trigger>
              <MenuContent label={c.openOptions(slot.port)} align="end">
                <MenuItem onSelect={() => void openExternal()}>{c.openInBrowser}</MenuItem>
              </MenuContent>
            </DropdownMenu.Root>
          </div>
        )}
        {broken && (
          <button type="button" className={buttonClass} onClick={() => void useHostsStore.getState().startPreview(host.id, slot.port)}>
            {c.retryTunnel}
          </button>
        )}
        {slot.phase !== "stopping" && (
          <MenuRoot>
            <MenuTrigger asChild>
              <button type="button" aria-label={c.portActions(slot.port)} className="flex size-7 items-center justify-center rounded-md text-muted-foreground hover:bg-accent">
                <MoreHorizontal size={16} aria-hidden />
              </button>
            </MenuTrigger>
            <MenuContent label={c.portActions(slot.port)} align="end">
              <MenuItem onSelect={() => void useHostsStore.getState().stopPreview(host.id, slot.port)}>
                {broken ? c.dismiss : c.closeTunnel}
              </MenuItem>
            </MenuContent>
          </MenuRoot>
        )}
      </div>
      {engineProblem ? (
        <EngineNotice outdated={engineProblem === "outdated"} />
      ) : (
        errorLine && <p className="text-meta text-destructive" data-selectable>{errorLine}</p>
      )}
    </li>
  );
}
