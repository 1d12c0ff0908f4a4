// Keeps a read current while a view shows it: at once, every minute while the page is visible, and
// whenever the window gains focus.
import { useEffect, useRef } from "react";

export const REFRESH_MS = 60_000;

/** Runs `refresh` for `key` (nothing while null); a new key starts over. */
export function useRefreshLoop(key: string | null, refresh: () => void): void {
  const latest = useRef(refresh);
  latest.current = refresh;
  useEffect(() => {
    if (key === null) return undefined;
    const run = () => latest.current();
    run();
    const timer = setInterval(() => {
      if (document.visibilityState === "visible") run();
    }, REFRESH_MS);
    window.addEventListener("focus", run);
    return () => {
      clearInterval(timer);
      window.removeEventListener("focus", run);
    };
  }, [key]);
}
