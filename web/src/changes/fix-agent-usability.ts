// Which agents may be handed a failure: those whose Vesk hooks are installed, so that their
// sessions are followed like any other agent's.
import type { HarnessId } from "../ipc/types";

/** The part of an agent's hook-status answer that decides. */
export type HookStateAnswer = { state: "notInstalled" | "partial" | "installed" | "error" };

/** An agent is usable for fixing when its hook-status answer says the hooks are installed. */
export function usableByHookStatus(answer: HookStateAnswer | null | undefined): boolean {
  return answer?.state === "installed";
}

const EVERY_AGENT = (_harness: HarnessId) => true;

/**
 * Whether each harness is usable. Stand-in until the hook status reaches the front end: every
 * agent that has a preset counts as usable, and a missing program shows in the terminal it opens.
 */
export function usableHarness(): (harness: HarnessId) => boolean {
  return EVERY_AGENT;
}

/** The same for views, re-rendering when the answer changes. */
export function useUsableHarness(): (harness: HarnessId) => boolean {
  return usableHarness();
}
