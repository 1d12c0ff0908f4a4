// Typed event helpers: one entry per front-end event, keyed by the event name in lower camelCase.
import { emit, emitTo, listen, once, type EventHandler, type UnlistenFn } from "./bridge";
import type { ConfigChanged } from "./types";

export type EventHelper<T> = {
  listen(handler: EventHandler<T>): Promise<UnlistenFn>;
  once(handler: EventHandler<T>): Promise<UnlistenFn>;
  emit(payload: T): Promise<void>;
};
export type WindowHandle = { label: string };
export type AppEvent<T> = EventHelper<T> & ((window: WindowHandle) => EventHelper<T>);

/** "terminal-created" -> "terminalCreated" */
export function eventKey(name: string): string {
  return name.replace(/-([a-z])/g, (_match, letter: string) => letter.toUpperCase());
}

export function appEvent<T>(name: string): AppEvent<T> {
  const bound = (window: WindowHandle): EventHelper<T> => {
    const target = { kind: "AnyLabel" as const, label: window.label };
    return {
      listen: (handler) => listen<T>(name, handler, target),
      once: (handler) => once<T>(name, handler, target),
      emit: (payload) => emitTo(target, name, payload),
    };
  };
  return Object.assign(bound, {
    listen: (handler: EventHandler<T>) => listen<T>(name, handler),
    once: (handler: EventHandler<T>) => once<T>(name, handler),
    emit: (payload: T) => emit(name, payload),
  });
}

// Payload types of the areas not built yet stay `unknown` until their records arrive.
export const appEvents = {
  agentStatusChanged: appEvent<unknown>("agent-status-changed"),
  terminalCreated: appEvent<unknown>("terminal-created"),
  terminalClosed: appEvent<unknown>("terminal-closed"),
  terminalExit: appEvent<unknown>("terminal-exit"),
  terminalTitleChanged: appEvent<unknown>("terminal-title-changed"),
  worktreeChanged: appEvent<unknown>("worktree-changed"),
  worktreeChangesChanged: appEvent<unknown>("worktree-changes-changed"),
  worktreeCreated: appEvent<unknown>("worktree-created"),
  configChanged: appEvent<ConfigChanged>("config-changed"),
  teamChanged: appEvent<unknown>("team-changed"),
  botActivityChanged: appEvent<unknown>("bot-activity-changed"),
  botCommandsChanged: appEvent<unknown>("bot-commands-changed"),
  botConnectionsChanged: appEvent<unknown>("bot-connections-changed"),
  botReplyDelta: appEvent<unknown>("bot-reply-delta"),
  botTurnsChanged: appEvent<unknown>("bot-turns-changed"),
  channelStatus: appEvent<unknown>("channel-status"),
  chatMessageAdded: appEvent<unknown>("chat-message-added"),
  mcpApprovalsChanged: appEvent<unknown>("mcp-approvals-changed"),
  chatGptAuthChanged: appEvent<unknown>("chat-gpt-auth-changed"),
  browserAgentActivity: appEvent<unknown>("browser-agent-activity"),
  browserAgentReleased: appEvent<unknown>("browser-agent-released"),
  browserControlChanged: appEvent<unknown>("browser-control-changed"),
  browserEngineProgress: appEvent<unknown>("browser-engine-progress"),
  browserPagesChanged: appEvent<unknown>("browser-pages-changed"),
  browserStateChanged: appEvent<unknown>("browser-state-changed"),
  browserThumbnailChanged: appEvent<unknown>("browser-thumbnail-changed"),
  updateStatusChanged: appEvent<unknown>("update-status-changed"),
};
