import { useSyncExternalStore } from "react";

/** Whether a media query matches, kept current. */
export function useMedia(query: string): boolean {
  return useSyncExternalStore(
    (notify) => {
      const list = window.matchMedia(query);
      list.addEventListener("change", notify);
      return () => list.removeEventListener("change", notify);
    },
    () => window.matchMedia(query).matches,
  );
}

export const WIDE_LAYOUT = "(min-width: 1001px)";
/** A window this small is most often a normal one at a large page zoom (1280×800 at 200 % is 640×400). */
export const SMALL_WINDOW = "(max-width: 720px), (max-height: 480px)";
