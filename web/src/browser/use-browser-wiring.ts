// The browser's events for the life of a window, routed to the browser store. The main window
// hears every event; a page's own window applies only its own page's states.
import { useEffect } from "react";
import type { UnlistenFn } from "../ipc/bridge";
import { browserCommands as api, browserEvents as events } from "./browser-api";
import { appliesToMain, useBrowserStore } from "./browser-store";

function unlistenAll(subscriptions: Promise<UnlistenFn>[]) {
  for (const subscription of subscriptions) subscription.then((unlisten) => unlisten()).catch(() => {});
}

/** Main window: every browser event, and the page list once. */
export function useBrowserWiring() {
  useEffect(() => {
    const store = useBrowserStore.getState;
    const subscriptions = [
      events.stateChanged.listen(({ payload }) => {
        if (appliesToMain(store().state, payload.state)) store().apply(payload.state);
      }),
      events.agentActivity.listen(({ payload }) => store().noteAgentAction(payload.page, payload.agent, payload.summary)),
      events.agentReleased.listen(() => store().releaseAgent()),
      events.pagesChanged.listen(({ payload }) => store().applyPages(payload.pages)),
      events.thumbnailChanged.listen(({ payload }) => store().applyThumbnail(payload.page, payload.png)),
      events.controlChanged.listen(({ payload }) => store().applyControl(payload.page, payload.holder)),
      events.engineProgress.listen(({ payload }) => store().applyEngineProgress(payload.progress)),
    ];
    void store().loadPages();
    return () => {
      unlistenAll(subscriptions);
    };
  }, []);
}

/** A page's own window: that page's states, agent notices, the page list and control changes. */
export function useDetachedBrowserWiring(page: number | null) {
  useEffect(() => {
    if (page === null) return;
    const store = useBrowserStore.getState;
    const subscriptions = [
      events.stateChanged.listen(({ payload }) => {
        if (payload.state.page === page) store().apply(payload.state);
      }),
      events.agentActivity.listen(({ payload }) => store().noteAgentAction(payload.page, payload.agent, payload.summary)),
      events.agentReleased.listen(() => store().releaseAgent()),
      events.pagesChanged.listen(({ payload }) => store().applyPages(payload.pages)),
      events.controlChanged.listen(({ payload }) => store().applyControl(payload.page, payload.holder)),
    ];
    void store().loadPages();
    void api.pageState(page).then((result) => {
      if (result.status === "ok") store().apply(result.data);
    }, () => {});
    return () => {
      unlistenAll(subscriptions);
    };
  }, [page]);
}

/** The page a browser window shows: the query's `page` when all digits and safe, else the label's digits. */
export function detachedPageNumber(search: string, label: string): number | null {
  const query = new URLSearchParams(search).get("page");
  if (query !== null && /^\d+$/.test(query) && Number.isSafeInteger(Number(query))) return Number(query);
  const match = /^browser-page-(\d+)$/.exec(label);
  return match && Number.isSafeInteger(Number(match[1])) ? Number(match[1]) : null;
}
