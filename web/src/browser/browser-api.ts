// The browser's page and recording commands and its events, typed. The engine and page commands
// and the records come from the generated bindings; the recording commands are declared here
// until the bindings carry them, so that every caller goes through this one file.
import type {
  BrowserAgentActivity,
  BrowserAgentReleased,
  BrowserControlChanged,
  BrowserPageInfo,
  BrowserPagesChanged,
  BrowserState,
  BrowserStateChanged,
  BrowserThumbnail,
  BrowserThumbnailChanged,
  EngineProgress,
  IpcError,
} from "../bindings/commands";
import { send, toResult, type Result } from "../bindings/runtime";
import { commands } from "../ipc/bindings";
import { appEvent } from "../ipc/events";

export type RecordingStatus = "idle" | "recording" | "draft";
export type RecordingState = { status: RecordingStatus; markdown: string; agentReadsPage: boolean; bot: string | null };

export type {
  BrowserAgentActivity,
  BrowserAgentReleased,
  BrowserControlChanged,
  BrowserPageInfo,
  BrowserPagesChanged,
  BrowserState,
  BrowserStateChanged,
  BrowserThumbnail,
  BrowserThumbnailChanged,
  EngineProgress,
};
export type { BrowserStatus, EngineStatus, Holder, PageOwner } from "../bindings/commands";

const call = <T>(command: string, args: Record<string, unknown> = {}): Promise<Result<T, IpcError>> =>
  toResult<T, IpcError>(send<T>(command, args));

export const browserCommands = {
  engineStatus: () => commands.browserEngineStatus(),
  engineInstall: (force: boolean) => commands.browserEngineInstall(force),
  engineRemove: () => commands.browserEngineRemove(),
  open: (url: string | null) => commands.browserOpen(url),
  navigate: (url: string) => commands.browserNavigate(url),
  back: () => commands.browserBack(),
  forward: () => commands.browserForward(),
  reload: (ignoreCache: boolean) => commands.browserReload(ignoreCache),
  stop: () => commands.browserStop(),
  state: () => commands.browserState(),
  pageState: (page: number) => commands.browserPageState(page),
  pages: () => commands.browserPages(),
  thumbnails: () => commands.browserThumbnails(),
  pageNew: (worktreePath: string, url: string | null) => commands.browserPageNew(worktreePath, url),
  pageShow: (page: number) => commands.browserPageShow(page),
  pageClose: (page: number) => commands.browserPageClose(page),
  pageDetach: (page: number) => commands.browserPageDetach(page),
  pageAttach: (page: number) => commands.browserPageAttach(page),
  pageAssignAgent: (page: number) => commands.browserPageAssignAgent(page),
  pageTakeControl: (page: number) => commands.browserPageTakeControl(page),
  pageHandBack: (page: number) => commands.browserPageHandBack(page),
  place: (page: number, x: number, y: number, width: number, height: number) =>
    commands.browserPlace(page, x, y, width, height),
  hide: () => commands.browserHide(),
  pageShare: (page: number) => call<unknown>("browser_page_share", { page }),
  recordingState: (page: number) => call<RecordingState>("browser_page_recording_state", { page }),
  recordingStart: (page: number) => call<unknown>("browser_page_recording_start", { page }),
  recordingStop: (page: number) => call<unknown>("browser_page_recording_stop", { page }),
  recordingDiscard: (page: number) => call<unknown>("browser_page_recording_discard", { page }),
  recordingSaveSkill: (page: number, bot: string, name: string, description: string, body: string) =>
    call<unknown>("browser_page_recording_save_skill", { page, bot, name, description, body }),
};

export const browserEvents = {
  stateChanged: appEvent<BrowserStateChanged>("browser-state-changed"),
  pagesChanged: appEvent<BrowserPagesChanged>("browser-pages-changed"),
  controlChanged: appEvent<BrowserControlChanged>("browser-control-changed"),
  thumbnailChanged: appEvent<BrowserThumbnailChanged>("browser-thumbnail-changed"),
  agentActivity: appEvent<BrowserAgentActivity>("browser-agent-activity"),
  agentReleased: appEvent<BrowserAgentReleased>("browser-agent-released"),
  engineProgress: appEvent<{ progress: EngineProgress }>("browser-engine-progress"),
};
