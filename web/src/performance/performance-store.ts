// The performance capture store: follows the setting `performance.enabled`, keeps the back end's
// capture status, runs one capture operation at a time and feeds every status to the probe. A
// result that arrives after the setting changed is dropped.
import { create } from "zustand";
import { errorMessage } from "../ipc/error-message";
import { liveConnectionCommand } from "./live-connection";
import { performanceApi, unwrapPerformance, type PerformanceApi, type PerformanceStatus } from "./performance-api";
import { performanceSettingsCopy as copy } from "./performance-copy";
import * as probe from "./performance-probe";

export type Operation = "load" | "start" | "stop" | "save" | "discard" | "copy";
export type Feedback = { message: string; detail?: string };

export type ClipboardAccess = {
  /** Writes one plain-text item whose text may still be pending; absent when items cannot be written. */
  writeItem?(text: Promise<string>): Promise<void>;
  writeText(text: string): Promise<void>;
};

export type PerformanceDeps = {
  api: PerformanceApi;
  probe: { configure(status: PerformanceStatus): void; flush(): Promise<void> };
  userAgent(): string;
  clipboard(): ClipboardAccess;
};

type PerformanceState = {
  enabled: boolean;
  status: PerformanceStatus | null;
  operation: Operation | null;
  feedback: Feedback | null;
  applyEnabled(enabled: boolean): void;
  initialize(): Promise<Feedback | null>;
  start(): Promise<Feedback | null>;
  stop(): Promise<Feedback | null>;
  exportReport(): Promise<Feedback | null>;
  stopAndExport(): Promise<Feedback | null>;
  discard(): Promise<Feedback | null>;
  copyConnection(): Promise<Feedback | null>;
};

const INACTIVE: PerformanceStatus = { active: false, generation: 0, hasData: false };

/** Stopped with data: known, not recording, rows kept. */
export function stoppedWithData(status: PerformanceStatus | null): boolean {
  return status !== null && !status.active && status.hasData;
}

const detailOf = (failure: unknown) => errorMessage(failure);

export function createPerformanceStore(deps: PerformanceDeps) {
  let changes = 0;
  return create<PerformanceState>((set, get) => {
    const setStatus = (status: PerformanceStatus) => {
      deps.probe.configure(status);
      set({ status });
    };

    type Context = { current(): boolean; switchTo(operation: Operation): void };

    /** Runs one operation; its failure becomes feedback with `failure` as the message. */
    const run = async (operation: Operation, failure: string, body: (context: Context) => Promise<Feedback | null>) => {
      if (!get().enabled || get().operation !== null) return null;
      const counter = changes;
      const current = () => get().enabled && changes === counter;
      set({ operation, feedback: null });
      let outcome: Feedback | null;
      try {
        outcome = await body({ current, switchTo: (next) => set({ operation: next }) });
      } catch (error) {
        outcome = { message: failure, detail: detailOf(error) };
      }
      const fresh = current();
      set({ operation: null, feedback: fresh ? outcome : null });
      if (!fresh && get().enabled) void get().initialize();
      return fresh ? outcome : null;
    };

    const stopping = async ({ current }: Context): Promise<PerformanceStatus | null> => {
      await deps.probe.flush();
      if (!current()) return null;
      const status = unwrapPerformance(await deps.api.performanceSetActive(false));
      if (!current()) return null;
      setStatus(status);
      return status;
    };

    const exporting = async ({ current }: Context): Promise<Feedback | null> => {
      if (get().status?.active) await deps.probe.flush();
      if (!current()) return null;
      const saved = unwrapPerformance(await deps.api.performanceExport());
      if (!saved || !current()) return null;
      const status = get().status;
      // Exporting a stopped capture discards it in the back end.
      if (status && !status.active) setStatus({ ...status, hasData: false });
      return { message: copy.saved };
    };

    return {
      enabled: false,
      status: null,
      operation: null,
      feedback: null,

      applyEnabled(enabled) {
        changes += 1;
        if (enabled) {
          set({ enabled: true });
          void get().initialize();
          return;
        }
        deps.probe.configure(INACTIVE);
        set({ enabled: false, status: null, feedback: null });
      },

      initialize() {
        if (get().status !== null) return Promise.resolve(null);
        return run("load", copy.statusFailed, async ({ current }) => {
          const status = await deps.api.performanceStatus();
          if (current()) setStatus(status);
          return null;
        });
      },

      start() {
        const status = get().status;
        if (!status || status.active || status.hasData) return Promise.resolve(null);
        return run("start", copy.changeFailed, async ({ current }) => {
          const next = unwrapPerformance(await deps.api.performanceSetActive(true));
          if (current()) setStatus(next);
          return null;
        });
      },

      stop() {
        if (!get().status?.active) return Promise.resolve(null);
        return run("stop", copy.changeFailed, async (context) => {
          await stopping(context);
          return null;
        });
      },

      exportReport() {
        const status = get().status;
        if (!status || !(status.active || status.hasData)) return Promise.resolve(null);
        return run("save", copy.exportFailed, exporting);
      },

      stopAndExport() {
        if (!get().status?.active) return Promise.resolve(null);
        return run("stop", copy.changeFailed, async (context) => {
          const status = await stopping(context);
          if (!status) return null;
          if (!status.hasData) return { message: copy.empty };
          context.switchTo("save");
          try {
            return await exporting(context);
          } catch (error) {
            return { message: copy.exportFailed, detail: detailOf(error) };
          }
        });
      },

      discard() {
        const status = get().status;
        if (!stoppedWithData(status)) return Promise.resolve(null);
        return run("discard", copy.discardFailed, async ({ current }) => {
          const next = unwrapPerformance(await deps.api.performanceDiscard((status as PerformanceStatus).generation));
          if (current()) setStatus(next);
          return null;
        });
      },

      copyConnection() {
        const started = get().status;
        if (!started?.active) return Promise.resolve(null);
        return run("copy", copy.connectionCopyFailed, async ({ current }) => {
          const valid = () => current() && get().status?.active === true && get().status?.generation === started.generation;
          const agent = deps.userAgent();
          if (/Linux/.test(agent) && !/Android/.test(agent)) {
            const copied = unwrapPerformance(await deps.api.performanceCopyLiveConnection(started.generation));
            if (!valid()) return null;
            return { message: copied ? copy.connectionCopied : copy.connectionUnavailable };
          }
          const windows = /Windows/.test(agent);
          const command = deps.api.performanceLiveConnection().then((credentials) =>
            !valid() || credentials === null ? null : liveConnectionCommand(credentials, windows),
          );
          const clipboard = deps.clipboard();
          if (clipboard.writeItem) {
            // Started within the click; the text follows once the program answers.
            const text = command.then((t) => {
              if (t === null) throw new Error(copy.connectionUnavailable);
              return t;
            });
            const [answer, written] = await Promise.allSettled([command, clipboard.writeItem(text)]);
            if (!valid()) return null;
            if (answer.status === "rejected") throw answer.reason;
            if (answer.value === null) return { message: copy.connectionUnavailable };
            if (written.status === "rejected") throw written.reason;
          } else {
            const text = await command;
            if (!valid()) return null;
            if (text === null) return { message: copy.connectionUnavailable };
            await clipboard.writeText(text);
          }
          return { message: copy.connectionCopied };
        });
      },
    };
  });
}

function pageClipboard(): ClipboardAccess {
  const clipboard = navigator.clipboard;
  const canWriteItems = typeof ClipboardItem !== "undefined" && typeof clipboard?.write === "function";
  return {
    writeItem: canWriteItems
      ? (text) => clipboard.write([new ClipboardItem({ "text/plain": text.then((t) => new Blob([t], { type: "text/plain" })) })])
      : undefined,
    writeText: (text) => clipboard.writeText(text),
  };
}

export const usePerformanceStore = createPerformanceStore({
  api: performanceApi,
  probe,
  userAgent: () => navigator.userAgent,
  clipboard: pageClipboard,
});
