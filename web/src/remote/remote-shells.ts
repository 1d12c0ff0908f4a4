// Interactive SSH shells: a host's shell and the setup installer. One emulator per key lives for
// the whole page, so a shell survives leaving its view; its element moves into whichever
// container shows it and follows that container's size.
import { FitAddon } from "@xterm/addon-fit";
import { Terminal } from "@xterm/xterm";
import type { KeyboardEvent as PanelKeyEvent } from "react";
import { create } from "zustand";
import { isMacPlatform, matchShortcut } from "../app/shortcuts";
import type { HostSetupPackage, TerminalConfig } from "../bindings/commands";
import { Channel } from "../ipc/channel";
import { useConfigStore } from "../stores/config-store";
import { terminalFontStack } from "../terminal/color-schemes";
import { ResizeSender } from "../terminal/resize-sender";
import { terminalFontsReady } from "../terminal/terminal-hosts";
import { terminalTheme } from "../terminal/terminal-theme";
import { remoteCall, remoteCommands, type RemoteShellOutput } from "./remote-api";
import { exitFailure, outputBytes, ShellAcks, ShellInput } from "./shell-io";

export type ShellPhase = "connecting" | "connected" | "stopping" | "ended" | "failed";
export type ShellStatus = { phase: ShellPhase; error: string | null; mayDisconnect: boolean };

export const hostShellKey = (hostId: string) => `host:${hostId}`;
export const installerKey = (alias: string) => `setup:${alias}`;

type ShellStatusState = {
  shells: Record<string, ShellStatus>;
  setStatus(key: string, status: ShellStatus | null): void;
};

export const useShellStatusStore = create<ShellStatusState>((set, get) => ({
  shells: {},
  setStatus(key, status) {
    const shells = { ...get().shells };
    if (status) shells[key] = status;
    else delete shells[key];
    set({ shells });
  },
}));

const status = (key: string) => useShellStatusStore.getState().shells[key];
const setStatus = (key: string, value: ShellStatus | null) => useShellStatusStore.getState().setStatus(key, value);

/** How a shell is opened: the host's shell, or the installer of some packages. */
export type ShellTarget = { kind: "host"; hostId: string } | { kind: "installer"; alias: string; packages: HostSetupPackage[] };

const shells = new Map<string, RemoteShell>();

const TAB_STOPS = "button:not(:disabled), a[href], input:not(:disabled), select:not(:disabled), textarea:not(:disabled), [tabindex]:not([tabindex='-1'])";

class RemoteShell {
  readonly element = document.createElement("div");
  private readonly terminal: Terminal;
  private readonly fit = new FitAddon();
  private sessionId: string | null = null;
  private closeAsked = false;
  private disposed = false;
  private observer: ResizeObserver | null = null;
  private readonly resize: ResizeSender;
  private readonly input: ShellInput;
  private readonly acks: ShellAcks;
  private cleanups: (() => void)[] = [];

  constructor(
    readonly key: string,
    private readonly target: ShellTarget,
    settings: TerminalConfig | null,
  ) {
    this.element.className = "h-full w-full";
    this.terminal = new Terminal({
      cursorBlink: true,
      fontFamily: terminalFontStack(settings?.fontFamily ?? null),
      fontSize: settings?.fontSize ?? 13,
      scrollback: target.kind === "installer" ? 0 : (settings?.scrollback ?? 1000),
      macOptionIsMeta: settings?.macOptionIsMeta ?? false,
      theme: settings ? terminalTheme(settings) : undefined,
    });
    this.terminal.loadAddon(this.fit);
    this.terminal.open(this.element);
    // The emulator keeps Tab and Shift+Tab for the shell, so an input reached by Tab would hold the
    // keyboard: it is no tab stop. Connect, Enter on the shell's panel or a click give it the keys,
    // and the terminal focus shortcut hands them back to the panel.
    this.terminal.textarea?.setAttribute("tabindex", "-1");
    this.terminal.attachCustomKeyEventHandler((event) => this.takesKey(event));
    const fail = (error: unknown) => this.fail(error);
    this.resize = new ResizeSender(async ({ cols, rows }) => {
      if (!this.sessionId || this.closing()) return false;
      return (await remoteCommands.terminalResize(this.sessionId, cols, rows)).status === "ok";
    });
    this.input = new ShellInput(async (data) => {
      if (this.sessionId) await remoteCall(remoteCommands.terminalWrite(this.sessionId, data));
    }, fail);
    this.acks = new ShellAcks(async (seq) => {
      if (this.sessionId) await remoteCall(remoteCommands.terminalAck(this.sessionId, seq));
    }, fail);
    const data = this.terminal.onData((text) => {
      if (this.sessionId && status(this.key)?.phase === "connected") this.input.write(text);
    });
    this.cleanups.push(() => data.dispose());
    void terminalFontsReady().then(() => this.refit());
  }

  /** Whether a key goes to the emulator; the ones it does not take act on the page. */
  private takesKey(event: KeyboardEvent): boolean {
    if (matchShortcut(event, isMacPlatform(navigator.userAgent)) === "toggleTerminalFocus") {
      if (event.type === "keydown") {
        event.preventDefault();
        if (!event.repeat) this.leave();
      }
      return false;
    }
    // A shell that is not connected takes no input: Tab and Shift+Tab go on through the page.
    return event.key !== "Tab" || status(this.key)?.phase === "connected";
  }

  /**
   * Moves the keyboard out of the emulator to its panel, the nearest enclosing tab stop, or to that
   * panel's first control outside the emulator (Connect while the shell is not connected).
   */
  private leave(): void {
    const panel = this.element.parentElement?.closest<HTMLElement>("[tabindex]:not([tabindex='-1'])");
    if (!panel) return;
    const control = [...panel.querySelectorAll<HTMLElement>(TAB_STOPS)].find((element) => !this.element.contains(element));
    (control ?? panel).focus({ preventScroll: true });
  }

  private closing(): boolean {
    const phase = status(this.key)?.phase;
    return this.closeAsked || phase === "stopping" || phase === "ended";
  }

  async open(): Promise<void> {
    setStatus(this.key, { phase: "connecting", error: null, mayDisconnect: false });
    this.closeAsked = false;
    this.refit();
    const { cols, rows } = this.terminal;
    const channel = new Channel<RemoteShellOutput>((message) => this.output(message));
    try {
      const answer =
        this.target.kind === "host"
          ? remoteCommands.terminalOpen(this.target.hostId, cols, rows, channel)
          : remoteCommands.setupOpenInstall(this.target.alias, this.target.packages, cols, rows, channel);
      this.sessionId = await remoteCall(answer);
    } catch (error) {
      if (this.disposed) return;
      setStatus(this.key, this.closeAsked ? ended() : failed(error));
      return;
    }
    if (this.closeAsked || this.disposed) {
      await this.closeSession();
      return;
    }
    setStatus(this.key, { phase: "connected", error: null, mayDisconnect: true });
    this.resize.forget();
    this.refit();
  }

  private output(message: RemoteShellOutput): void {
    if (this.disposed) return;
    if (message.kind === "data") {
      this.terminal.write(outputBytes(message.bytes), () => this.acks.written(message.seq));
      return;
    }
    const failure = exitFailure(message.code, this.closeAsked);
    this.sessionId = null;
    setStatus(this.key, failure ? { phase: "failed", error: failure, mayDisconnect: false } : ended());
  }

  private fail(error: unknown): void {
    if (this.disposed || this.closing()) return;
    setStatus(this.key, { ...failed(error), mayDisconnect: this.sessionId !== null });
  }

  /** Closes the session; a failure leaves the shell failed but still disconnectable. */
  async disconnect(): Promise<boolean> {
    this.closeAsked = true;
    const before = status(this.key);
    if (before?.phase === "connecting") return true;
    if (!this.sessionId) {
      if (before) setStatus(this.key, ended());
      return true;
    }
    setStatus(this.key, { phase: "stopping", error: null, mayDisconnect: false });
    return this.closeSession();
  }

  private async closeSession(): Promise<boolean> {
    const id = this.sessionId;
    if (!id) return true;
    try {
      await remoteCall(remoteCommands.terminalClose(id));
      this.sessionId = null;
      if (!this.disposed) setStatus(this.key, ended());
      return true;
    } catch (error) {
      if (!this.disposed) setStatus(this.key, { ...failed(error), mayDisconnect: true });
      return false;
    }
  }

  attach(container: HTMLElement): () => void {
    container.appendChild(this.element);
    this.observer?.disconnect();
    this.observer = new ResizeObserver(() => this.refit());
    this.observer.observe(container);
    this.refit();
    return () => {
      this.observer?.disconnect();
      this.observer = null;
      if (this.element.parentElement === container) container.removeChild(this.element);
    };
  }

  refit(): void {
    if (this.disposed || !this.element.isConnected || this.element.clientWidth === 0) return;
    try {
      this.fit.fit();
    } catch {
      return;
    }
    if (this.sessionId && !this.closing()) this.resize.request({ cols: this.terminal.cols, rows: this.terminal.rows });
  }

  restyle(settings: TerminalConfig): void {
    this.terminal.options.fontFamily = terminalFontStack(settings.fontFamily);
    this.terminal.options.fontSize = settings.fontSize;
    this.terminal.options.macOptionIsMeta = settings.macOptionIsMeta;
    this.terminal.options.theme = terminalTheme(settings);
    if (this.target.kind === "host") this.terminal.options.scrollback = settings.scrollback;
    this.refit();
  }

  dispose(): void {
    this.disposed = true;
    this.observer?.disconnect();
    for (const cleanup of this.cleanups) cleanup();
    this.terminal.dispose();
    this.element.remove();
  }

  focus(): void {
    this.terminal.focus();
  }
}

const ended = (): ShellStatus => ({ phase: "ended", error: null, mayDisconnect: false });
const failed = (error: unknown): ShellStatus => ({
  phase: "failed",
  error: error instanceof Error ? error.message : String(error),
  mayDisconnect: false,
});

const terminalSettings = () => useConfigStore.getState().snapshot?.config.terminal ?? null;

/**
 * Opens the shell of `key` into `container`. Refused (false) while that key's shell is connecting,
 * connected or stopping, when an earlier shell could not be disconnected or another took the key
 * meanwhile, or when the container is not on the page.
 */
export async function openShell(key: string, target: ShellTarget, container: HTMLElement): Promise<boolean> {
  const phase = status(key)?.phase;
  if (phase === "connecting" || phase === "connected" || phase === "stopping") return false;
  const earlier = shells.get(key);
  if (earlier && status(key)?.mayDisconnect) {
    if (!(await earlier.disconnect())) return false;
    if (shells.get(key) !== earlier) return false;
  }
  if (!container.isConnected) return false;
  earlier?.dispose();
  const shell = new RemoteShell(key, target, terminalSettings());
  shells.set(key, shell);
  shell.attach(container);
  await shell.open();
  return true;
}

/** Moves a key's shell into a container; answers how to take it out again. */
export function attachShell(key: string, container: HTMLElement): () => void {
  const shell = shells.get(key);
  return shell ? shell.attach(container) : () => {};
}

export async function disconnectShell(key: string): Promise<boolean> {
  return (await shells.get(key)?.disconnect()) ?? true;
}

/** Disconnects a shell, then frees its emulator and forgets its status. */
export async function disposeShell(key: string): Promise<void> {
  const shell = shells.get(key);
  if (!shell) {
    setStatus(key, null);
    return;
  }
  await shell.disconnect();
  if (shells.get(key) === shell) shells.delete(key);
  shell.dispose();
  setStatus(key, null);
}

export function restyleShells(settings: TerminalConfig): void {
  for (const shell of shells.values()) shell.restyle(settings);
}

export function focusShell(key: string): void {
  shells.get(key)?.focus();
}

/** Gives a connected shell the keys, for a click on its area; answers whether it did. */
export function focusConnectedShell(key: string): boolean {
  if (status(key)?.phase !== "connected") return false;
  focusShell(key);
  return true;
}

/** Enter on a shell's panel itself gives its connected shell the keys: its input is no tab stop. */
export function enterShellFromPanel(key: string, event: PanelKeyEvent<HTMLElement>): void {
  if (event.key !== "Enter" || event.target !== event.currentTarget || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
  if (focusConnectedShell(key)) event.preventDefault();
}
