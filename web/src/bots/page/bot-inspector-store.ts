// The layout of the bots page's work panel: whether it docks beside the conversation or opens as
// an overlay, its width, and whether it is open. The width and the docked open state are kept in
// local storage; storage failures are ignored.
import { create } from "zustand";

export const PANEL_MIN = 272;
export const PANEL_MAX = 440;
const PANEL_DEFAULT = 328;
/** The room the conversation keeps beside a docked panel. */
const CONVERSATION_ROOM = 500;

const WIDTH_KEY = "vesk.bots.inspectorWidth";
const OPEN_KEY = "vesk.bots.inspectorOpen";
const OLDER_OPEN_KEY = "vesk.bots.threadsOpen";

function readItem(key: string): string | null {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function writeItem(key: string, value: string): void {
  try {
    globalThis.localStorage?.setItem(key, value);
  } catch {
    // Storage disabled or full: the preference is simply not kept.
  }
}

function storedWidth(): number {
  const text = readItem(WIDTH_KEY);
  const width = text === null || text.trim() === "" ? Number.NaN : Number(text);
  return Number.isFinite(width) && width >= PANEL_MIN && width <= PANEL_MAX ? width : PANEL_DEFAULT;
}

function storedPinned(): boolean {
  const stored = readItem(OPEN_KEY);
  if (stored !== null) return stored === "true";
  const older = readItem(OLDER_OPEN_KEY);
  if (older === null) return false;
  writeItem(OPEN_KEY, older);
  return older === "true";
}

export type PanelLayout = { docks: boolean; max: number; width: number };

/** Where the panel goes on a page `pageWidth` wide, and how wide it is. */
export function panelLayout(pageWidth: number, preferredWidth: number): PanelLayout {
  const room = Math.min(PANEL_MAX, pageWidth - CONVERSATION_ROOM);
  return { docks: room >= PANEL_MIN, max: Math.max(PANEL_MIN, room), width: Math.max(PANEL_MIN, Math.min(room, preferredWidth)) };
}

type InspectorState = {
  workspaceWidth: number;
  preferredWidth: number;
  pinned: boolean;
  drawer: boolean;
  measure(width: number): void;
  toggle(): void;
  closeDrawer(): void;
  resize(width: number, persist: boolean): void;
};

/** A fresh store read from local storage; the page uses the shared one below. */
export function createInspectorStore() {
  return create<InspectorState>((set, get) => ({
    workspaceWidth: 0,
    preferredWidth: storedWidth(),
    pinned: storedPinned(),
    drawer: false,
    measure(width) {
      if (width === 0 || width === get().workspaceWidth) return;
      const docks = panelLayout(width, get().preferredWidth).docks;
      set(docks ? { workspaceWidth: width, drawer: false } : { workspaceWidth: width });
    },
    toggle() {
      const { workspaceWidth, preferredWidth, pinned, drawer } = get();
      if (panelLayout(workspaceWidth, preferredWidth).docks) {
        set({ pinned: !pinned });
        writeItem(OPEN_KEY, String(!pinned));
      } else {
        set({ drawer: !drawer });
      }
    },
    closeDrawer() {
      set({ drawer: false });
    },
    resize(width, persist) {
      const preferredWidth = Math.min(PANEL_MAX, Math.max(PANEL_MIN, Math.round(width)));
      set({ preferredWidth });
      if (persist) writeItem(WIDTH_KEY, String(preferredWidth));
    },
  }));
}

export const useBotInspectorStore = createInspectorStore();
