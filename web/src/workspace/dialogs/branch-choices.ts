// The bases a new worktree can start from, and the chooser's filtered view of them.
import type { RepoRefs } from "../../ipc/types";

export const SHOWN_BRANCHES = 100;

/** The default base first, then every other ref in the order given. */
export function branchChoices(refs: RepoRefs): string[] {
  return [refs.defaultBase, ...refs.refs.filter((ref) => ref !== refs.defaultBase)];
}

/** The choices containing the query (case ignored), at most `SHOWN_BRANCHES` of them, and how many matched. */
export function filterBranches(choices: string[], query: string): { shown: string[]; total: number } {
  const wanted = query.toLowerCase();
  const matches = wanted ? choices.filter((choice) => choice.toLowerCase().includes(wanted)) : choices;
  return { shown: matches.slice(0, SHOWN_BRANCHES), total: matches.length };
}
