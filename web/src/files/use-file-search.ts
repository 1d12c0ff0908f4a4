// The server-side file search: 180 ms after the last change of what it depends on; only the answer
// of the latest request is kept.
import { useEffect, useRef, useState } from "react";
import { errorMessage } from "../ipc/error-message";
import { commands, unwrapResult } from "../ipc/ipc-result";
import type { FileMatch } from "../ipc/types";

export const SEARCH_DELAY_MS = 180;
export const SEARCH_LIMIT = 250;

export type SearchAnswer = { worktree: string; matches: FileMatch[]; error: string | null };

export type SearchInput = {
  worktree: string;
  query: string;
  scope: string | null;
  includeIgnored: boolean;
  includeHidden: boolean;
  /** Changes whenever the change list does, so that a search runs again. */
  changesVersion: number;
};

export function useFileSearch(input: SearchInput): { answer: SearchAnswer | null; setAnswer: (answer: SearchAnswer | null) => void } {
  const [answer, setAnswer] = useState<SearchAnswer | null>(null);
  const latest = useRef(0);
  const active = input.query.trim() !== "" || input.scope !== null;
  const { worktree, query, scope, includeIgnored, includeHidden, changesVersion } = input;

  useEffect(() => {
    if (!active) return;
    const request = ++latest.current;
    const timer = setTimeout(() => {
      unwrapResult(commands.searchWorktreeFiles(worktree, scope ?? "", query, includeIgnored, includeHidden)).then(
        (matches) => {
          if (request === latest.current) setAnswer({ worktree, matches, error: null });
        },
        (error: unknown) => {
          if (request === latest.current) setAnswer({ worktree, matches: [], error: errorMessage(error) });
        },
      );
    }, SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [active, worktree, query, scope, includeIgnored, includeHidden, changesVersion]);

  return { answer: active ? answer : null, setAnswer };
}
