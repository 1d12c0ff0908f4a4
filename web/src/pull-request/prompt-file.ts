// Writing an agent's prompt to a file: one typed call over the same transport as the generated
// bindings, which do not carry this command yet.
import type { IpcError } from "../bindings/commands";
import { send, toResult, type Result } from "../bindings/runtime";

/** Writes the prompt to a file in the worktree's prompt folder and answers its path. */
export function prepareAgentPrompt(worktreePath: string, prompt: string): Promise<Result<string, IpcError>> {
  return toResult<string, IpcError>(send<string>("prepare_agent_prompt", { worktreePath, prompt }));
}
