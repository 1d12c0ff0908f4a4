// The one folder chooser the page draws: a request waits here until the chooser answers it.
import { create } from "zustand";

type Request = { id: number; resolve: (path: string | null) => void };

type ChooserState = {
  request: Request | null;
  /** Opens the chooser; the chosen folder, or null when the user cancelled. */
  ask(): Promise<string | null>;
  answer(path: string | null): void;
};

let nextId = 1;

export const useChooserStore = create<ChooserState>((set, get) => ({
  request: null,
  ask() {
    // A newer request replaces an open one, which counts as cancelled.
    get().request?.resolve(null);
    return new Promise((resolve) => set({ request: { id: nextId++, resolve } }));
  },
  answer(path) {
    const request = get().request;
    set({ request: null });
    request?.resolve(path);
  },
}));

// The controls that had the keyboard lately, newest last. When the chooser closes the keyboard goes
// back to the newest of them still on the page: the control that opened it, or, when that went
// with a dialog that closed before the chooser opened, the control that opened that dialog.
const recentFocus: HTMLElement[] = [];
const RECENT_FOCUS_KEPT = 16;
if (typeof document !== "undefined") {
  document.addEventListener(
    "focusin",
    (event) => {
      if (!(event.target instanceof HTMLElement)) return;
      const known = recentFocus.indexOf(event.target);
      if (known >= 0) recentFocus.splice(known, 1);
      recentFocus.push(event.target);
      if (recentFocus.length > RECENT_FOCUS_KEPT) recentFocus.shift();
    },
    true,
  );
}

/** The controls focused so far, newest last; the chooser reads them when it opens. */
export function focusHistory(): HTMLElement[] {
  return [...recentFocus];
}

/** The newest of `history` still on the page, or null. */
export function returnTarget(history: readonly HTMLElement[]): HTMLElement | null {
  for (let i = history.length - 1; i >= 0; i--) {
    if (history[i].isConnected && history[i] !== document.body) return history[i];
  }
  return null;
}
