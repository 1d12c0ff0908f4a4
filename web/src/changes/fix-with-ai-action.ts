// Handing a failure to an agent: choose the agent, write the prompt file for the worktree, and
// start the agent in a new terminal of that worktree with the instruction to read the file.
import { toast } from "sonner";
import { errorMessage } from "../ipc/error-message";
import { commands, unwrapResult } from "../ipc/ipc-result";
import type { CommitMessageAgent, TerminalPreset } from "../ipc/types";
import { useConfigStore } from "../stores/config-store";
import { agentPresets, launchLineOf, openInTerminal, useAgentPresets } from "../terminal/selectors";
import { fixWithAiCopy } from "./changes-copy";
import { usableHarness, useUsableHarness } from "./fix-agent-usability";
import { chooseFixAgent, fixCommandLine } from "./fix-with-ai";

const copy = fixWithAiCopy;

const preferredAgent = (): CommitMessageAgent => useConfigStore.getState().snapshot?.config.git.commitMessageAgent ?? "auto";

/** The agent a failure would be handed to now; null hides the Fix with AI buttons. */
export function useFixAgent(): TerminalPreset | null {
  const presets = useAgentPresets();
  const usable = useUsableHarness();
  const preferred = useConfigStore((s) => s.snapshot?.config.git.commitMessageAgent ?? "auto");
  return chooseFixAgent(presets, usable, preferred);
}

/** Starts the chosen agent in a new terminal of the worktree with `prompt`; every outcome is told by a toast. */
export async function startFixAgent(worktreePath: string, prompt: string): Promise<void> {
  let agent: TerminalPreset | null;
  let command: string;
  try {
    agent = chooseFixAgent(await agentPresets(), usableHarness(), preferredAgent());
    if (agent === null) {
      toast.error(copy.noAgent);
      return;
    }
    const path = await unwrapResult(commands.prepareAgentPrompt(worktreePath, prompt));
    const launchLine = await launchLineOf(agent);
    if (launchLine === null) throw new Error(`no launch line for ${agent.label}`);
    command = fixCommandLine(agent.harness, launchLine, copy.instruction(path));
  } catch (error) {
    toast.error(copy.startFailed, { description: errorMessage(error) });
    return;
  }
  // A terminal that did not open has told why with its own toast.
  if (await openInTerminal(worktreePath, command)) toast.success(copy.onIt(agent.label));
}
