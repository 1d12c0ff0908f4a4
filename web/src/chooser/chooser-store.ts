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
