// One terminal session on screen: the restore notice while it waits to be restored, else its
// emulator, attached when the view is first shown and kept when the view goes away.
import "@xterm/xterm/css/xterm.css";
import "./terminal-view.css";
import { useContext, useEffect, useRef, useState } from "react";
import { useTerminalConfig } from "../stores/config-store";
import { isRemoteWorktree, useTerminalStore } from "../stores/terminal-store";
import { COLOR_SCHEMES, isColorScheme } from "./color-schemes";
import { frameScheduler } from "./frame-scheduler";
import { MapSettleContext } from "./map-settle-context";
import { restoreTerminalWithNotice } from "./terminal-actions";
import { terminalCopy } from "./terminal-copy";
import { areFontsReady, hostFor, releaseHost, restyleHeldHosts, takeHost, terminalFontsReady, type TerminalHost } from "./terminal-hosts";

/** Whether the person moved the keyboard out of this terminal, which then waits to be asked again. */
const leftByKeyboard = (id: string) => useTerminalStore.getState().leftByKeyboard === id;

export type TerminalViewProps = {
  terminalId: string;
  active: boolean;
  focused?: boolean;
  inView?: boolean;
  resizeLive?: boolean;
  /** The accessible name of the terminal's input, when its place names it (a card's member). */
  inputLabel?: string;
  onExit?: (exitCode: number | null) => void;
  className?: string;
};

export function TerminalView(props: TerminalViewProps) {
  const session = useTerminalStore((s) => s.sessions.find((x) => x.id === props.terminalId));
  if (session?.restorable) return <RestoreNotice id={session.id} remote={isRemoteWorktree(session.worktreePath)} className={props.className} />;
  return <EmulatorView {...props} />;
}

function RestoreNotice({ id, remote, className }: { id: string; remote: boolean; className?: string }) {
  const [busy, setBusy] = useState(false);
  const copy = remote ? terminalCopy.restore.remote : terminalCopy.restore.local;
  return (
    <div className={`flex h-full flex-col items-center justify-center gap-2 p-6 text-center ${className ?? ""}`}>
      <p className="font-medium">{copy.notice}</p>
      <p className="max-w-md text-muted-foreground">{copy.hint}</p>
      <button
        type="button"
        disabled={busy}
        onClick={() => {
          setBusy(true);
          void restoreTerminalWithNotice(id).finally(() => setBusy(false));
        }}
        className="mt-1 rounded-md bg-primary px-3 py-1.5 text-sm text-primary-foreground disabled:opacity-50"
      >
        {copy.button}
      </button>
    </div>
  );
}

function EmulatorView({ terminalId, active, focused = true, inView = true, resizeLive = false, inputLabel, onExit, className }: TerminalViewProps) {
  const settings = useTerminalConfig();
  const slot = useRef<HTMLDivElement>(null);
  const [host, setHost] = useState<TerminalHost | null>(() => hostFor(terminalId) ?? null);
  const shown = active && (inView || focused);
  const inputPriority = active && focused;
  const gpuVisible = active && inView;
  // On the team map expensive steps wait for a still camera, and only the focused view renders on the GPU.
  const settle = useContext(MapSettleContext);
  const onMap = settle !== null;
  const canUseGpu = gpuVisible && (!onMap || focused);
  // The handlers read the latest flags through this ref, so a held host always sees the current view.
  const flags = useRef({ shown, inputPriority, canUseGpu, active, focused, onExit, settle, inputLabel, resizeLive });
  flags.current = { shown, inputPriority, canUseGpu, active, focused, onExit, settle, inputLabel, resizeLive };
  const mapSettled = () => flags.current.settle?.settled() ?? true;
  const focusRequest = useTerminalStore((s) => s.focusRequest);

  // The attach gate: nothing while hidden; a known host attaches at once when focused; a new one
  // waits for the fonts, then for a frame.
  useEffect(() => {
    if (!shown || !settings) return;
    let cancelled = false;
    let cancelTask: (() => void) | null = null;
    const holder = {};
    const place = () => {
      if (cancelled || !slot.current) return;
      const taken = takeHost(terminalId, holder, {
        onExit: (code) => flags.current.onExit?.(code),
        onReplayed: () => {
          if (flags.current.active && flags.current.focused && !leftByKeyboard(terminalId)) taken.focus();
        },
        canPrepare: () => !flags.current.active || flags.current.focused || mapSettled(),
        hasInputPriority: () => flags.current.inputPriority,
        canUseGpu: () => flags.current.canUseGpu,
        isShown: () => flags.current.shown,
        onMap: () => flags.current.settle !== null,
        mapSettled,
        resizeLive: () => flags.current.resizeLive,
      });
      slot.current.appendChild(taken.element);
      taken.prepare(settings);
      taken.nameInput(flags.current.inputLabel ?? null);
      setHost(taken);
    };
    const decide = () => {
      if (cancelled) return;
      if (hostFor(terminalId) && focused) place();
      else if (!hostFor(terminalId) && !areFontsReady()) void terminalFontsReady().then(decide);
      else cancelTask = frameScheduler.add(place, () => flags.current.focused || mapSettled(), focused ? "input" : "reveal");
    };
    decide();
    return () => {
      cancelled = true;
      cancelTask?.();
      releaseHost(terminalId, holder);
      setHost(null);
    };
    // The settings restyle a placed host below instead of placing it again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [terminalId, shown]);

  useEffect(() => {
    host?.nameInput(inputLabel ?? null);
  }, [host, inputLabel]);

  // A settings change restyles every mounted emulator and forces a fit.
  useEffect(() => {
    if (settings) restyleHeldHosts(settings);
  }, [settings]);

  // A view that comes on screen counts as seen for the GPU budget; one that may use the GPU asks.
  useEffect(() => {
    if (host && gpuVisible) host.seen();
  }, [host, gpuVisible]);
  useEffect(() => {
    if (host && canUseGpu) host.askForRenderer();
  }, [host, canUseGpu]);

  // Only a view with input priority shows its host on the map before the replay is done.
  useEffect(() => {
    host?.updateVisibility();
  }, [host, inputPriority]);

  // Becoming shown or active fits (forced when active) and takes the focus when focused.
  useEffect(() => {
    if (!host || !shown) return;
    if (host.replayed && host.terminal) host.terminal.refresh(0, host.terminal.rows - 1);
    host.scheduleFit(active);
    if (active && focused) requestAnimationFrame(() => !leftByKeyboard(terminalId) && host.focus());
    frameScheduler.kick();
  }, [host, shown, active, focused]);

  // While a splitter is dragged fits wait; letting go forces one.
  useEffect(() => {
    if (!host) return;
    if (resizeLive) host.cancelFit();
    else host.scheduleFit(true);
  }, [host, resizeLive]);

  // A focus request for this session focuses it on the next frame, if still current.
  useEffect(() => {
    if (!host || !focusRequest || focusRequest.id !== terminalId || !active) return;
    const nonce = focusRequest.nonce;
    const frame = requestAnimationFrame(() => {
      if (useTerminalStore.getState().focusRequest?.nonce === nonce && !leftByKeyboard(terminalId)) host.focus();
    });
    return () => cancelAnimationFrame(frame);
  }, [host, focusRequest, terminalId, active]);

  const scheme = settings && isColorScheme(settings.colorScheme) ? COLOR_SCHEMES[settings.colorScheme] : COLOR_SCHEMES.default;
  return (
    <div
      className={`terminal-view h-full w-full overflow-hidden pt-2 pb-2 pl-2 ${className ?? ""}`}
      style={{ background: scheme.background }}
      data-terminal-id={terminalId}
      onFocus={() => leftByKeyboard(terminalId) && useTerminalStore.setState({ leftByKeyboard: null })}
    >
      <div ref={slot} className="h-full w-full" />
    </div>
  );
}
