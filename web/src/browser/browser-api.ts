// The browser's page and recording commands and its events, typed, from the generated bindings,
// so that every caller goes through this one file.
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
  BrowserViewLeft,
  EngineProgress,
  PageViewEvent,
} from "../bindings/commands";
import type { Channel } from "../ipc/channel";
import { commands } from "../ipc/bindings";
import { appEvent } from "../ipc/events";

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
export type { BrowserStatus, EngineStatus, Holder, PageOwner, RecordingState, RecordingStatus } from "../bindings/commands";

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
  viewFrames: (onFrame: Channel<ArrayBuffer>) => commands.browserViewFrames(onFrame),
  viewInput: (event: PageViewEvent) => commands.browserViewInput(event),
  pageShare: (page: number) => commands.browserPageShare(page),
  recordingState: (page: number) => commands.browserPageRecordingState(page),
  recordingStart: (page: number) => commands.browserPageRecordingStart(page),
  recordingStop: (page: number) => commands.browserPageRecordingStop(page),
  recordingDiscard: (page: number) => commands.browserPageRecordingDiscard(page),
  recordingSaveSkill: (page: number, bot: string | null, name: string, description: string, body: string) =>
    commands.browserPageRecordingSaveSkill(page, bot, name, description, body),
};

export const browserEvents = {
  stateChanged: appEvent<BrowserStateChanged>("browser-state-changed"),
  pagesChanged: appEvent<BrowserPagesChanged>("browser-pages-changed"),
  controlChanged: appEvent<BrowserControlChanged>("browser-control-changed"),
  thumbnailChanged: appEvent<BrowserThumbnailChanged>("browser-thumbnail-changed"),
  agentActivity: appEvent<BrowserAgentActivity>("browser-agent-activity"),
  agentReleased: appEvent<BrowserAgentReleased>("browser-agent-released"),
  engineProgress: appEvent<{ progress: EngineProgress }>("browser-engine-progress"),
  viewLeft: appEvent<BrowserViewLeft>("browser-view-left"),
};
