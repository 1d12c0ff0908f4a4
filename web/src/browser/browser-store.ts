// What the front end knows of the embedded browser: the shown page, the page list and thumbnails,
// the engine and its install, and the agent's last action. Failures never throw out of the store:
// they land in `failure` or `engineError` for the views to show.
import { create } from "zustand";
import type { IpcError, IpcErrorKind } from "../bindings/commands";
import type { Result } from "../bindings/runtime";
import { errorMessage } from "../ipc/error-message";
import {
  browserCommands as api,
  type BrowserPageInfo,
  type BrowserState,
  type EngineProgress,
  type EngineStatus,
  type Holder,
} from "./browser-api";

export const AGENT_ACTION_MS = 40_000;

export const INITIAL_STATE: BrowserState = {
  status: "stopped",
  url: "",
  title: "",
  loading: false,
  canGoBack: false,
  canGoForward: false,
  error: null,
  detached: false,
  page: null,
  crashed: false,
};

export type Failure = { kind: IpcErrorKind | null; message: string };

type Outcome<T> = { ok: true; data: T } | { ok: false; failure: Failure };

/** Runs a command; its rejection, or a failure of the bridge itself, becomes a `Failure`. */
async function attempt<T>(run: () => Promise<Result<T, IpcError>>): Promise<Outcome<T>> {
  try {
    const result = await run();
    if (result.status === "ok") return { ok: true, data: result.data };
    const error = result.error as Partial<IpcError> | null;
    return {
      ok: false,
      failure: { kind: typeof error?.kind === "string" ? error.kind : null, message: typeof error?.message === "string" ? error.message : String(result.error) },
    };
  } catch (error) {
    return { ok: false, failure: { kind: null, message: errorMessage(error) } };
  }
}

export type BrowserStore = {
  open: boolean;
  state: BrowserState;
  starting: boolean;
  failure: Failure | null;
  engine: EngineStatus | null;
  engineProgress: EngineProgress | null;
  engineBusy: boolean;
  engineError: string | null;
  agentAction: { agent: string; summary: string } | null;
  pages: BrowserPageInfo[];
  thumbnails: Record<number, string>;
  setOpen(open: boolean): void;
  toggle(): void;
  start(url?: string | null): Promise<void>;
  navigate(url: string): Promise<void>;
  detachPage(page: number): Promise<void>;
  attachPage(page: number): Promise<void>;
  assignAgentPage(page: number): Promise<void>;
  takeControl(page: number): Promise<void>;
  handBack(page: number): Promise<void>;
  applyControl(page: number, holder: Holder): void;
  apply(state: BrowserState): void;
  loadEngine(): Promise<void>;
  installEngine(force?: boolean): Promise<void>;
  removeEngine(): Promise<void>;
  applyEngineProgress(progress: EngineProgress): void;
  noteAgentAction(page: number, agent: string, summary: string): void;
  releaseAgent(): void;
  loadPages(): Promise<void>;
  applyPages(pages: BrowserPageInfo[]): void;
  applyThumbnail(page: number, png: string): void;
  newPage(worktreePath: string, url: string | null): Promise<void>;
  showPage(page: number): Promise<void>;
  closePage(page: number): Promise<void>;
};

let agentTimer: ReturnType<typeof setTimeout> | null = null;
function stopAgentTimer() {
  if (agentTimer !== null) clearTimeout(agentTimer);
  agentTimer = null;
}

export const useBrowserStore = create<BrowserStore>((set, get) => {
  /** A page command whose success clears `failure` and whose failure stores it. */
  const pageCommand = async <T>(run: () => Promise<Result<T, IpcError>>): Promise<Outcome<T>> => {
    const outcome = await attempt(run);
    set({ failure: outcome.ok ? null : outcome.failure });
    return outcome;
  };
  return {
    open: false,
    state: INITIAL_STATE,
    starting: false,
    failure: null,
    engine: null,
    engineProgress: null,
    engineBusy: false,
    engineError: null,
    agentAction: null,
    pages: [],
    thumbnails: {},
    setOpen(open) {
      set({ open });
      const { starting, state } = get();
      if (open && !starting && state.status !== "running") void get().start();
    },
    toggle() {
      get().setOpen(!get().open);
    },
    async start(url) {
      if (get().starting) return;
      set({ starting: true, failure: null });
      const outcome = await attempt(() => api.open(url ?? null));
      if (outcome.ok) set({ state: outcome.data });
      else set({ failure: outcome.failure });
      set({ starting: false });
    },
    async navigate(url) {
      if (get().state.status !== "running") return get().start(url);
      await pageCommand(() => api.navigate(url));
    },
    async detachPage(page) {
      await pageCommand(() => api.pageDetach(page));
    },
    async attachPage(page) {
      await pageCommand(() => api.pageAttach(page));
    },
    async assignAgentPage(page) {
      await pageCommand(() => api.pageAssignAgent(page));
    },
    async takeControl(page) {
      await pageCommand(() => api.pageTakeControl(page));
    },
    async handBack(page) {
      await pageCommand(() => api.pageHandBack(page));
    },
    applyControl(page, holder) {
      set({ pages: get().pages.map((p) => (p.id === page ? { ...p, holder } : p)) });
    },
    apply(state) {
      set({ state });
    },
    async loadEngine() {
      const outcome = await attempt(() => api.engineStatus());
      if (outcome.ok) set({ engine: outcome.data });
      else set({ engineError: outcome.failure.message });
    },
    async installEngine(force = false) {
      if (get().engineBusy) return;
      set({ engineBusy: true, engineError: null, engineProgress: null });
      const outcome = await attempt(() => api.engineInstall(force));
      if (outcome.ok) {
        set({ engine: outcome.data, failure: null });
        if (get().open && get().state.status !== "running") void get().start();
      } else {
        set({ engineError: outcome.failure.message });
      }
      set({ engineBusy: false, engineProgress: null });
    },
    async removeEngine() {
      if (get().engineBusy) return;
      set({ engineBusy: true, engineError: null });
      const outcome = await attempt(() => api.engineRemove());
      if (outcome.ok) set({ engine: outcome.data });
      else set({ engineError: outcome.failure.message });
      set({ engineBusy: false });
    },
    applyEngineProgress(progress) {
      set({ engineProgress: progress });
    },
    noteAgentAction(page, agent, summary) {
      if (get().state.page !== page) return;
      stopAgentTimer();
      set({ agentAction: { agent, summary } });
      agentTimer = setTimeout(() => {
        agentTimer = null;
        set({ agentAction: null });
      }, AGENT_ACTION_MS);
    },
    releaseAgent() {
      stopAgentTimer();
      set({ agentAction: null });
    },
    async loadPages() {
      const [pages, thumbnails] = await Promise.all([attempt(() => api.pages()), attempt(() => api.thumbnails())]);
      if (pages.ok) set({ pages: pages.data });
      if (thumbnails.ok) set({ thumbnails: Object.fromEntries(thumbnails.data.map((t) => [t.page, t.png])) });
      const failed = !pages.ok ? pages : !thumbnails.ok ? thumbnails : null;
      if (failed && !failed.ok) set({ failure: failed.failure });
    },
    applyPages(pages) {
      set({ pages });
    },
    applyThumbnail(page, png) {
      set({ thumbnails: { ...get().thumbnails, [page]: png } });
    },
    async newPage(worktreePath, url) {
      set({ open: true });
      await pageCommand(() => api.pageNew(worktreePath, url));
    },
    async showPage(page) {
      set({ open: true });
      const outcome = await pageCommand(() => api.pageShow(page));
      if (outcome.ok) set({ state: outcome.data });
    },
    async closePage(page) {
      await pageCommand(() => api.pageClose(page));
    },
  };
});

/** Whether a state event reaches the main window: not for a detached page other than the shown one. */
export function appliesToMain(shown: BrowserState, incoming: BrowserState): boolean {
  return !(incoming.detached && incoming.page !== shown.page);
}

/** The pages of one worktree, by id. */
export function worktreeTabs(pages: readonly BrowserPageInfo[], worktreePath: string): BrowserPageInfo[] {
  return pages
    .filter((p) => p.owner.kind === "workspace" && p.owner.worktreePath === worktreePath)
    .sort((a, b) => a.id - b.id);
}

/** A toolbar command of the shown page: its failure is kept like the store's own, its success clears it. */
export async function runPageCommand(run: () => Promise<Result<unknown, IpcError>>): Promise<void> {
  const outcome = await attempt(run);
  useBrowserStore.setState({ failure: outcome.ok ? null : outcome.failure });
}
