// While a changes panel shows a worktree, its remote is fetched at once, then every minute while
// the page is visible, and whenever the window gains focus.
import { useEffect } from "react";
import { fetchRemote } from "./branch-store";

export const BACKGROUND_FETCH_MS = 60_000;

export function useBackgroundFetch(worktreePath: string | null): void {
  useEffect(() => {
    if (!worktreePath) return undefined;
    const fetchNow = () => void fetchRemote(worktreePath);
    fetchNow();
    const timer = setInterval(() => {
      if (document.visibilityState === "visible") fetchNow();
    }, BACKGROUND_FETCH_MS);
    window.addEventListener("focus", fetchNow);
    return () => {
      clearInterval(timer);
      window.removeEventListener("focus", fetchNow);
    };
  }, [worktreePath]);
}
