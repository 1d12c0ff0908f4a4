// One emulator per session for the whole page. A view borrows a session's host (its element and
// emulator) while mounted; unmounting keeps the emulator, so a later view reuses it without a new
// attach. The host attaches to the back end once, replays the saved screen, then writes live output
// in sequence order.
import { FitAddon } from "@xterm/addon-fit";
import { Unicode11Addon } from "@xterm/addon-unicode11";
import { Terminal } from "@xterm/xterm";
import { commands, unwrapResult } from "../ipc/ipc-result";
import { Channel } from "../ipc/channel";
import { errorMessage } from "../ipc/error-message";
import type { TerminalConfig } from "../ipc/types";
import { useTerminalStore } from "../stores/terminal-store";
import { useWorkspaceStore } from "../stores/workspace-store";
import { terminalFontStack } from "./color-schemes";
import { subscribeExit } from "./exit-events";
import { frameScheduler, type Priority } from "./frame-scheduler";
import { gpuBudget, type GpuHolder } from "./gpu-budget";
import { InputSender } from "./input-sender";
import { decodeOutput, OutputSequencer } from "./output-sequencer";
import { ResizeSender } from "./resize-sender";
import { terminalTheme } from "./terminal-theme";
import { passTypedInput } from "./typed-input";
import { WriteQueue } from "./write-queue";

/** What the view holding a host answers for it; a released host gets inert answers. */
export type HostHandlers = {
  onExit(exitCode: number | null): void;
  onReplayed(): void;
  canPrepare(): boolean;
  hasInputPriority(): boolean;
  canUseGpu(): boolean;
  isShown(): boolean;
  /** The view sits on the team map, whose camera may move. */
  onMap(): boolean;
  /** The map's camera stands still (always true off the map). */
  mapSettled(): boolean;
  /** The view's size is being dragged: fits wait until it is let go. */
  resizeLive(): boolean;
};

const INERT: HostHandlers = {
  onExit: () => {},
  onReplayed: () => {},
  canPrepare: () => true,
  hasInputPriority: () => false,
  canUseGpu: () => false,
  isShown: () => false,
  onMap: () => false,
  mapSettled: () => true,
  resizeLive: () => false,
};

/** The attribute of the element that holds one worktree's terminals. */
export const WORKTREE_ATTRIBUTE = "data-worktree-path";
const OVERVIEW_RULER_WIDTH = 8;
const GUARDED_EVENTS = [
  "keydown", "keypress", "keyup", "paste", "beforeinput", "input",
  "compositionstart", "compositionupdate", "compositionend",
] as const;

let fontsReady: Promise<void> | null = null;
let fontsLoaded = false;
/** Resolves once the terminal's faces are loaded; a failure counts as loaded. */
export function terminalFontsReady(): Promise<void> {
  fontsReady ??= Promise.all(
    ['13px "JetBrains Mono"', 'bold 13px "JetBrains Mono"', '13px "Symbols Nerd Font Mono"'].map((font) =>
      document.fonts.load(font).catch(() => []),
    ),
  ).then(
    () => void (fontsLoaded = true),
    () => void (fontsLoaded = true),
  );
  return fontsReady;
}
export const areFontsReady = () => fontsLoaded;

function schedule(priority: Priority, ready: () => boolean) {
  return (run: () => void) => frameScheduler.add(run, ready, priority);
}

/** Whether keys may reach the session: on the page, in the selected worktree, not inert, visible. */
export function isHostLive(element: HTMLElement): boolean {
  if (!element.isConnected) return false;
  const container = element.closest(`[${WORKTREE_ATTRIBUTE}]`);
  if (container && container.getAttribute(WORKTREE_ATTRIBUTE) !== useWorkspaceStore.getState().selectedWorktreePath) return false;
  if (element.closest("[inert]")) return false;
  return getComputedStyle(element).visibility === "visible";
}

export class TerminalHost {
  readonly element: HTMLDivElement;
  holder: object | null = null;
  handlers: HostHandlers = INERT;
  terminal: Terminal | null = null;
  replayed = false;
  private failed = false;
  private fit: FitAddon | null = null;
  private sequencer: OutputSequencer | null = null;
  private queue: WriteQueue | null = null;
  private input: InputSender | null = null;
  private cancels = new Set<() => void>();
  private cleanups: (() => void)[] = [];
  private disposed = false;
  private lastMeasured: { width: number; height: number } | null = null;
  private fitCancel: (() => void) | null = null;
  private fitForced = false;
  private firstFit = true;
  private resizeSender: ResizeSender;
  private settings: TerminalConfig | null = null;
  private inputName: string | null = null;
  private gpu: { holder: GpuHolder; dispose: (() => void) | null; asking: boolean; seenAt: number } = {
    holder: null as unknown as GpuHolder,
    dispose: null,
    asking: false,
    seenAt: 0,
  };

  constructor(readonly id: string) {
    this.element = document.createElement("div");
    this.element.className = "terminal-host h-full w-full";
    this.resizeSender = new ResizeSender(async ({ cols, rows }) => (await commands.resizeTerminal(id, cols, rows)).status === "ok");
    this.gpu.holder = {
      visible: () => this.handlers.canUseGpu(),
      seenAt: () => this.gpu.seenAt,
      revoke: () => this.dropRenderer(),
    };
  }

  /** Builds the emulator on first use, else restyles it with the current settings. */
  prepare(settings: TerminalConfig): void {
    if (this.terminal) {
      this.restyle(settings);
      return;
    }
    this.settings = settings;
    const terminal = new Terminal({
      cursorBlink: true,
      fontFamily: terminalFontStack(settings.fontFamily),
      fontSize: settings.fontSize,
      scrollback: settings.scrollback,
      macOptionIsMeta: settings.macOptionIsMeta,
      theme: terminalTheme(settings),
      minimumContrastRatio: 4.5,
      overviewRuler: { width: OVERVIEW_RULER_WIDTH },
      allowProposedApi: true,
    });
    const fit = new FitAddon();
    terminal.loadAddon(fit);
    // The widths glibc's wcwidth gives, which the programs in the terminal count with.
    terminal.loadAddon(new Unicode11Addon());
    terminal.unicode.activeVersion = "11";
    terminal.open(this.element);
    // The emulator keeps Tab and Shift+Tab for its shell, so an input reached by Tab would hold the
    // keyboard: it is no tab stop. Its card takes Tab, and Enter on the card, the focus toggle, its
    // shortcut or a click give the terminal the keys.
    terminal.textarea?.setAttribute("tabindex", "-1");
    this.terminal = terminal;
    this.fit = fit;
    this.applyInputName();
    this.updateVisibility();
    this.queue = new WriteQueue(
      (data, parsed) => terminal.write(data, parsed),
      (run) => this.track(schedule(this.handlers.hasInputPriority() ? "input" : "background", () => true)(run)),
    );
    this.sequencer = new OutputSequencer({
      replay: (piece, onWritten) => this.queue?.replay(piece, onWritten),
      live: (bytes) => this.queue?.live(bytes),
      exited: (code) => this.handlers.onExit(code),
    });
    this.listen(terminal);
    const exits = subscribeExit(this.id, (code, lost) => this.sequencer?.exit(code, lost));
    this.cleanups.push(exits.unsubscribe);
    void exits.ready.then(() => {
      if (this.disposed) return;
      const priority: Priority = this.handlers.hasInputPriority() ? "input" : "reveal";
      this.track(frameScheduler.add(() => void this.attach(), () => this.handlers.canPrepare(), priority));
    });
  }

  restyle(settings: TerminalConfig): void {
    const terminal = this.terminal;
    if (!terminal) return;
    this.settings = settings;
    terminal.options.fontFamily = terminalFontStack(settings.fontFamily);
    terminal.options.fontSize = settings.fontSize;
    terminal.options.scrollback = settings.scrollback;
    terminal.options.macOptionIsMeta = settings.macOptionIsMeta;
    terminal.options.theme = terminalTheme(settings);
    this.lastMeasured = null;
    this.scheduleFit(true);
  }

  /** Names the emulator's input after what shows it (a card's member); null keeps the emulator's own name. */
  nameInput(name: string | null): void {
    this.inputName = name;
    this.applyInputName();
  }

  private applyInputName(): void {
    this.terminal?.textarea?.setAttribute("aria-label", this.inputName ?? Terminal.strings.promptLabel);
  }

  /** Keys, pastes, the bell, copy on select and the input guard. */
  private listen(terminal: Terminal): void {
    // A write that fails is said on the terminal, as a failed attach is.
    const input = new InputSender(
      (text) => unwrapResult(commands.writeTerminal(this.id, text)),
      (error) => terminal.write(`\x1b[31m${errorMessage(error)}\x1b[0m\r\n`),
    );
    this.input = input;
    const typed = passTypedInput(terminal, () => this.queue?.isReplaying ?? false, (text) => {
      input.write(text);
      useTerminalStore.getState().woken(this.id);
    });
    const bell = terminal.onBell(() => {
      if (this.settings?.bell !== "visual") return;
      this.element.classList.add("terminal-bell");
    });
    const bellEnd = () => this.element.classList.remove("terminal-bell");
    const mouseUp = () => {
      if (!this.settings?.copyOnSelect || !terminal.hasSelection()) return;
      void navigator.clipboard?.writeText(terminal.getSelection()).catch(() => {});
    };
    const guard = (event: Event) => {
      if (isHostLive(this.element)) return;
      event.preventDefault();
      event.stopImmediatePropagation();
    };
    this.element.addEventListener("animationend", bellEnd);
    this.element.addEventListener("mouseup", mouseUp);
    for (const name of GUARDED_EVENTS) this.element.addEventListener(name, guard, true);
    const observer = new ResizeObserver(() => {
      const wasEmpty = this.lastMeasured !== null && (this.lastMeasured.width === 0 || this.lastMeasured.height === 0);
      if (wasEmpty && this.replayed && this.element.clientWidth > 0) terminal.refresh(0, terminal.rows - 1);
      this.scheduleFit(false);
    });
    observer.observe(this.element);
    this.cleanups.push(() => {
      typed.dispose();
      bell.dispose();
      observer.disconnect();
      this.element.removeEventListener("animationend", bellEnd);
      this.element.removeEventListener("mouseup", mouseUp);
      for (const name of GUARDED_EVENTS) this.element.removeEventListener(name, guard, true);
    });
  }

  private async attach(): Promise<void> {
    const terminal = this.terminal;
    const sequencer = this.sequencer;
    if (!terminal || !sequencer || this.disposed) return;
    const channel = new Channel<ArrayBuffer | Uint8Array>((message) => {
      const output = decodeOutput(message);
      if (output?.inputFailure) this.input?.refused(new TextDecoder().decode(output.bytes));
      else if (output?.screen) sequencer.screen(output.seq, output.bytes);
      else if (output) sequencer.output(output.seq, output.bytes);
    });
    try {
      const snapshot = await unwrapResult(commands.terminalAttach(this.id, channel as Channel<ArrayBuffer>));
      if (this.disposed) return;
      const priority: Priority = this.handlers.hasInputPriority() ? "input" : "reveal";
      this.track(
        frameScheduler.add(
          () => {
            if (snapshot.cols > 0 && snapshot.rows > 0) terminal.resize(snapshot.cols, snapshot.rows);
            sequencer.apply(snapshot, () => this.replayDone());
          },
          () => this.handlers.canPrepare(),
          priority,
        ),
      );
    } catch (error) {
      if (this.disposed) return;
      terminal.write(`\x1b[31m${errorMessage(error)}\x1b[0m\r\n`);
      this.failed = true;
      this.updateVisibility();
    }
  }

  /** On the map a view without input priority keeps its host hidden until the screen is replayed. */
  updateVisibility(): void {
    const hidden = this.terminal !== null && !this.replayed && !this.failed && this.handlers.onMap() && !this.handlers.hasInputPriority();
    const value = hidden ? "hidden" : "";
    if (this.element.style.visibility !== value) this.element.style.visibility = value;
  }

  private replayDone(): void {
    if (this.disposed) return;
    this.replayed = true;
    this.updateVisibility();
    this.scheduleFit(false);
    this.askForRenderer();
    this.handlers.onReplayed();
  }

  /** Fits the emulator to its host and sends the size; one pending fit at a time. */
  scheduleFit(forced: boolean): void {
    if (!this.terminal || this.disposed || this.handlers.resizeLive()) return;
    if (this.fitCancel) {
      if (!forced || this.fitForced) return;
      this.fitCancel();
      this.cancels.delete(this.fitCancel);
    }
    this.fitForced = forced;
    const priority: Priority = this.handlers.hasInputPriority() ? "input" : this.firstFit ? "reveal" : "background";
    const cancel = frameScheduler.add(
      () => {
        this.cancels.delete(cancel);
        this.fitCancel = null;
        this.fitNow(forced);
      },
      () => this.handlers.canPrepare(),
      priority,
    );
    this.fitCancel = cancel;
    this.track(cancel);
  }

  cancelFit(): void {
    if (!this.fitCancel) return;
    this.fitCancel();
    this.cancels.delete(this.fitCancel);
    this.fitCancel = null;
  }

  private fitNow(forced: boolean): void {
    const terminal = this.terminal;
    const fit = this.fit;
    if (!terminal || !fit || !this.replayed || !this.handlers.isShown() || this.handlers.resizeLive()) return;
    const width = this.element.clientWidth;
    const height = this.element.clientHeight;
    if (width === 0 || height === 0) return;
    const same = this.lastMeasured?.width === width && this.lastMeasured?.height === height;
    if (!this.firstFit && !forced && same) {
      this.resizeSender.request({ cols: terminal.cols, rows: terminal.rows });
      return;
    }
    this.lastMeasured = { width, height };
    if (this.firstFit && !this.resizeSender.hasSent) this.resizeSender.forget();
    this.firstFit = false;
    const proposed = fit.proposeDimensions();
    if (!proposed || Number.isNaN(proposed.cols) || Number.isNaN(proposed.rows)) return;
    const cols = Math.max(2, proposed.cols);
    const rows = Math.max(1, proposed.rows);
    if (cols !== terminal.cols || rows !== terminal.rows) terminal.resize(cols, rows);
    this.resizeSender.request({ cols, rows });
  }

  /** Called by views when the host becomes visible on screen. */
  seen(): void {
    this.gpu.seenAt = performance.now();
    this.askForRenderer();
  }

  /** Asks for a GPU renderer once replayed and visible; on the map it waits for a still camera. */
  askForRenderer(): void {
    if (this.gpu.dispose || this.gpu.asking || !this.replayed || !this.handlers.canUseGpu()) return;
    this.gpu.asking = true;
    const cancel = frameScheduler.add(
      () => {
        this.cancels.delete(cancel);
        void this.loadRenderer();
      },
      () => !this.handlers.onMap() || this.handlers.mapSettled(),
      "background",
    );
    this.track(cancel);
  }

  private async loadRenderer(): Promise<void> {
    const terminal = this.terminal;
    if (!terminal || this.disposed || !this.handlers.canUseGpu()) {
      this.gpu.asking = false;
      return;
    }
    let WebglAddon: typeof import("@xterm/addon-webgl").WebglAddon;
    try {
      ({ WebglAddon } = await import("@xterm/addon-webgl"));
    } catch {
      // The emulator keeps its default renderer.
      this.gpu.asking = false;
      return;
    }
    this.gpu.asking = false;
    if (this.disposed || this.terminal !== terminal || this.gpu.dispose || !this.handlers.canUseGpu()) return;
    // The camera moved again while the module loaded: ask once it stands still.
    if (this.handlers.onMap() && !this.handlers.mapSettled()) {
      this.askForRenderer();
      return;
    }
    if (!gpuBudget.claim(this.gpu.holder)) return;
    try {
      const addon = new WebglAddon();
      terminal.loadAddon(addon);
      const lost = addon.onContextLoss(() => {
        this.dropRenderer();
        this.askForRenderer();
      });
      this.gpu.dispose = () => {
        lost.dispose();
        addon.dispose();
      };
    } catch {
      // The emulator keeps its default renderer.
      gpuBudget.release(this.gpu.holder);
    }
  }

  private dropRenderer(): void {
    const dispose = this.gpu.dispose;
    this.gpu.dispose = null;
    gpuBudget.release(this.gpu.holder);
    try {
      dispose?.();
    } catch {
      // A renderer whose context is gone may fail to tear down; nothing is left to free.
    }
  }

  focus(): void {
    if (isHostLive(this.element)) this.terminal?.focus();
  }

  private track(cancel: () => void): () => void {
    this.cancels.add(cancel);
    return cancel;
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    for (const cancel of this.cancels) cancel();
    this.cancels.clear();
    this.queue?.clear();
    for (const cleanup of this.cleanups) cleanup();
    this.dropRenderer();
    this.terminal?.dispose();
    this.terminal = null;
    this.element.remove();
  }
}

const hosts = new Map<string, TerminalHost>();

export function hostFor(id: string): TerminalHost | undefined {
  return hosts.get(id);
}

/** The session's host, made on first use, now held by `holder` with its handlers. */
export function takeHost(id: string, holder: object, handlers: HostHandlers): TerminalHost {
  let host = hosts.get(id);
  if (!host) {
    host = new TerminalHost(id);
    hosts.set(id, host);
  }
  host.holder = holder;
  host.handlers = handlers;
  host.updateVisibility();
  return host;
}

/** Gives the host back; its element leaves the page only if this holder still has it. */
export function releaseHost(id: string, holder: object): void {
  const host = hosts.get(id);
  if (!host || host.holder !== holder) return;
  host.holder = null;
  host.handlers = INERT;
  host.cancelFit();
  host.element.remove();
}

/** The team map saw these sessions' cards enter or leave the screen just now. */
export function markSeen(ids: Iterable<string>): void {
  for (const id of ids) hosts.get(id)?.seen();
}

/** Every mounted view's emulator takes the new settings. */
export function restyleHeldHosts(settings: TerminalConfig): void {
  for (const host of hosts.values()) if (host.holder) host.restyle(settings);
}

// A host lives as long as its session is listed and not waiting to be restored.
useTerminalStore.subscribe((state) => {
  const live = new Set(state.sessions.filter((s) => !s.restorable).map((s) => s.id));
  for (const [id, host] of hosts) {
    if (live.has(id)) continue;
    host.dispose();
    hosts.delete(id);
  }
});
