// Cache of the pictures projects and hosts carry in the sidebar. Uses are gathered and asked for
// together, per kind, in batches, once the current task step is done.
import { useEffect } from "react";
import { create } from "zustand";
import { commands, unwrapResult } from "../ipc/ipc-result";
import type { SidebarIconKind } from "../ipc/types";

const BATCH_SIZE = 32;

/** The cache key of an icon: its kind and id joined with a colon. */
export function iconKey(kind: SidebarIconKind, id: string): string {
  return `${kind}:${id}`;
}

type SidebarIconState = {
  /** Base-64 PNG data, or null for the default glyph; a key that is absent is not known yet. */
  icons: Record<string, string | null>;
  /** Asks for an icon unless it is cached or already asked for. */
  request(kind: SidebarIconKind, id: string): void;
  /** Saves an icon (null: back to the default) and caches what the back end answered. */
  save(kind: SidebarIconKind, id: string, data: string | null): Promise<string | null>;
  /** Forgets a removed project's or host's icon. */
  clear(kind: SidebarIconKind, id: string): void;
};

const inFlight = new Set<string>();
const queued: Record<SidebarIconKind, Set<string>> = { project: new Set(), host: new Set() };
let flushScheduled = false;

export const useSidebarIconStore = create<SidebarIconState>((set, get) => {
  const cache = (entries: Record<string, string | null>) => set({ icons: { ...get().icons, ...entries } });

  async function fetchBatch(kind: SidebarIconKind, ids: string[]) {
    try {
      const answer = await unwrapResult(commands.sidebarIconsGet(kind, ids));
      const entries: Record<string, string | null> = {};
      for (const id of ids) entries[iconKey(kind, id)] = typeof answer[id] === "string" ? answer[id] : null;
      cache(entries);
    } catch {
      // Nothing is cached, so the next use asks again.
    } finally {
      for (const id of ids) inFlight.delete(iconKey(kind, id));
    }
  }

  function flush() {
    flushScheduled = false;
    for (const kind of Object.keys(queued) as SidebarIconKind[]) {
      const ids: string[] = [];
      for (const id of queued[kind]) {
        // An id cached meanwhile (a save, a clear) needs no question.
        if (iconKey(kind, id) in get().icons) inFlight.delete(iconKey(kind, id));
        else ids.push(id);
      }
      queued[kind].clear();
      for (let start = 0; start < ids.length; start += BATCH_SIZE) void fetchBatch(kind, ids.slice(start, start + BATCH_SIZE));
    }
  }

  return {
    icons: {},
    request(kind, id) {
      const key = iconKey(kind, id);
      if (key in get().icons || inFlight.has(key)) return;
      inFlight.add(key);
      queued[kind].add(id);
      if (!flushScheduled) {
        flushScheduled = true;
        queueMicrotask(flush);
      }
    },
    async save(kind, id, data) {
      const stored = await unwrapResult(commands.sidebarIconSave(kind, id, data));
      cache({ [iconKey(kind, id)]: stored });
      return stored;
    },
    clear(kind, id) {
      cache({ [iconKey(kind, id)]: null });
    },
  };
});

/** The icon of a project or host: data, null for the default glyph, undefined while unknown. */
export function useSidebarIcon(kind: SidebarIconKind, id: string): string | null | undefined {
  const icon = useSidebarIconStore((s) => s.icons[iconKey(kind, id)]);
  useEffect(() => {
    useSidebarIconStore.getState().request(kind, id);
  }, [kind, id]);
  return icon;
}
