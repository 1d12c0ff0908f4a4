// The browser's page and recording commands and its events, typed. The engine commands and the
// progress event come from the generated bindings; the rest are declared here until the bindings
// carry them, so that every caller goes through this one file.
import type {
  BrowserAgentReleased,
  BrowserControlChanged,
  BrowserPageInfo,
  BrowserPagesChanged,
  BrowserState,
  BrowserStateChanged,
  BrowserThumbnailChanged,
  EngineProgress,
  IpcError,
} from "../bindings/commands";
import { send, toResult, type Result } from "../bindings/runtime";
import { commands } from "../ipc/bindings";
import { appEvent } from "../ipc/events";

export type BrowserThumbnail = { page: number; png: string };
export type RecordingStatus = "idle" | "recording" | "draft";
export type RecordingState = { status: RecordingStatus; markdown: string; agentReadsPage: boolean; bot: string | null };

export type BrowserAgentActivity = { page: number; agent: string; summary: string; tool: string };

export type {
  BrowserAgentReleased,
  BrowserControlChanged,
  BrowserPageInfo,
  BrowserPagesChanged,
  BrowserState,
  BrowserStateChanged,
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
  open: (url: string | null) => call<BrowserState>("browser_open", { url }),
  navigate: (url: string) => call<unknown>("browser_navigate", { url }),
  back: () => call<unknown>("browser_back"),
  forward: () => call<unknown>("browser_forward"),
  reload: (ignoreCache: boolean) => call<unknown>("browser_reload", { ignoreCache }),
  stop: () => call<unknown>("browser_stop"),
  state: () => call<BrowserState>("browser_state"),
  pageState: (page: number) => call<BrowserState>("browser_page_state", { page }),
  pages: () => call<BrowserPageInfo[]>("browser_pages"),
  thumbnails: () => call<BrowserThumbnail[]>("browser_thumbnails"),
  pageNew: (worktreePath: string, url: string | null) => call<unknown>("browser_page_new", { worktreePath, url }),
  pageShow: (page: number) => call<BrowserState>("browser_page_show", { page }),
  pageClose: (page: number) => call<unknown>("browser_page_close", { page }),
  pageDetach: (page: number) => call<unknown>("browser_page_detach", { page }),
  pageAttach: (page: number) => call<unknown>("browser_page_attach", { page }),
  pageAssignAgent: (page: number) => call<unknown>("browser_page_assign_agent", { page }),
  pageTakeControl: (page: number) => call<unknown>("browser_page_take_control", { page }),
  pageHandBack: (page: number) => call<unknown>("browser_page_hand_back", { page }),
  place: (page: number, x: number, y: number, width: number, height: number) =>
    call<unknown>("browser_place", { page, x, y, width, height }),
  hide: () => call<unknown>("browser_hide"),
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
