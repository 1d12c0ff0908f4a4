// The diff layout preference, kept in local storage.
import { useSyncExternalStore } from "react";

export type DiffLayout = "unified" | "split";

export const DIFF_LAYOUT_KEY = "vesk-ide.diffMode";

export function readDiffLayout(): DiffLayout {
  try {
    return globalThis.localStorage?.getItem(DIFF_LAYOUT_KEY) === "split" ? "split" : "unified";
  } catch {
    return "unified";
  }
}

const listeners = new Set<() => void>();
let current: DiffLayout | null = null;

export function setDiffLayout(layout: DiffLayout): void {
  current = layout;
  try {
    globalThis.localStorage?.setItem(DIFF_LAYOUT_KEY, layout);
  } catch {
    // Storage disabled or full: the layout holds for this page only.
  }
  for (const listener of listeners) listener();
}

export function useDiffLayout(): DiffLayout {
  return useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    () => (current ??= readDiffLayout()),
  );
}
