// "Fix broken checks": an agent started in a new terminal of the worktree with the failing checks
// prompt, the way a failed commit is handed to an agent.
import { toast } from "sonner";
import { unwrapResult } from "../bindings/runtime";
import { chooseFixAgent, fixCommandLine } from "../changes/fix-with-ai";
import { commands } from "../ipc/ipc-result";
import { errorMessage } from "../ipc/error-message";
import type { HarnessId, TerminalPreset } from "../ipc/types";
import { uiCopy } from "../lib/ui-copy";
import { useConfigStore } from "../stores/config-store";
import { openInTerminal } from "../terminal/selectors";
import { prepareAgentPrompt } from "./prompt-file";

/** The agent that would fix the checks, of those whose hooks are installed; null hides the button. */
export function fixAgentOf(presets: readonly TerminalPreset[], installed: ReadonlySet<HarnessId>): TerminalPreset | null {
  const preferred = useConfigStore.getState().snapshot?.config.git.commitMessageAgent ?? "auto";
  return chooseFixAgent(presets, (harness) => installed.has(harness), preferred);
}

export async function startFixAgent(worktreePath: string, agent: TerminalPreset, prompt: string): Promise<void> {
  const copy = uiCopy.fixWithAi;
  let line: string;
  try {
    const path = await unwrapResult(prepareAgentPrompt(worktreePath, prompt));
    if (agent.harness === null) throw new Error("the agent has no launch line");
    line = fixCommandLine(agent.harness, await commands.agentLaunchLine(agent.harness), copy.instruction(path));
  } catch (error) {
    toast.error(copy.startFailed, { description: errorMessage(error) });
    return;
  }
  if (await openInTerminal(worktreePath, line)) toast.success(copy.onIt(agent.label));
}
