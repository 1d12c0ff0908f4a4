// For the browser's tests: a scripted command transport that records every call, and the browser
// store put back to its first state.
import { setInvoke } from "../bindings/runtime";
import type { BrowserPageInfo, BrowserState } from "./browser-api";
import { INITIAL_STATE, useBrowserStore } from "./browser-store";

export type Answers = Record<string, (args: Record<string, unknown>) => Promise<unknown>>;

/** Installs a transport answering from `answers` (null for any other command); returns its calls. */
export function scriptedBackend(answers: Answers, open = false) {
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  setInvoke((command, args) => {
    calls.push({ command, args });
    return answers[command]?.(args) ?? Promise.resolve(null);
  });
  useBrowserStore.getState().releaseAgent();
  useBrowserStore.setState({
    open, state: INITIAL_STATE, starting: false, failure: null, engine: null, engineProgress: null,
    engineBusy: false, engineError: null, agentAction: null, pages: [], thumbnails: {},
  });
  return calls;
}

export const runningState = (extra: Partial<BrowserState> = {}): BrowserState => ({ ...INITIAL_STATE, status: "running", page: 1, url: "http://127.0.0.1:9/", ...extra });

export const pageInfo = (id: number, extra: Partial<BrowserPageInfo> = {}): BrowserPageInfo => ({
  id, owner: { kind: "workspace", worktreePath: "/w" }, url: `http://127.0.0.1:9/${id}`, title: `Page ${id}`, loading: false,
  agent: null, detached: false, agentPage: false, holder: "agent", crashed: false, ...extra,
});
