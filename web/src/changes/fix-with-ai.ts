// Handing a failure to an agent: which agent, the prompt it gets, and the command line that starts
// it in a new terminal of the worktree.
import type { CommitMessageAgent, HarnessId, TerminalPreset } from "../ipc/types";

const FIX_HARNESSES = ["claude", "codex", "opencode"] as const satisfies readonly HarnessId[];

/**
 * The agent that fixes a failure: of the presets whose harness is usable, the first of each of
 * Claude Code, Codex and OpenCode, in that order; the configured commit-message agent wins.
 */
export function chooseFixAgent(
  presets: readonly TerminalPreset[],
  usable: (harness: HarnessId) => boolean,
  preferred: CommitMessageAgent,
): TerminalPreset | null {
  const candidates = FIX_HARNESSES.flatMap((harness) => {
    const preset = presets.find((p) => p.harness === harness && usable(harness));
    return preset ? [preset] : [];
  });
  return candidates.find((preset) => preset.harness === preferred) ?? candidates[0] ?? null;
}

const PLAIN = /^[A-Za-z0-9_@%+=:,./-]+$/;

/** One POSIX shell argument: unchanged when plain, else in single quotes. */
export function quoteArgument(text: string): string {
  return PLAIN.test(text) ? text : `'${text.replaceAll("'", "'\\''")}'`;
}

/** The preset's launch line with the instruction as its prompt argument. */
export function fixCommandLine(harness: HarnessId | null, launchLine: string, instruction: string): string {
  const quoted = quoteArgument(instruction);
  return harness === "opencode" ? `${launchLine} --prompt ${quoted}` : `${launchLine} ${quoted}`;
}

/** What the agent is told after a commit failed. */
export function commitFailurePrompt(message: { summary: string; description: string }, stagedPaths: readonly string[], output: string): string {
  const attempted = [message.summary, message.description].filter((text) => text.trim() !== "").join("\n\n");
  const staged = stagedPaths.map((path) => `- ${path}`).join("\n");
  return [
    "A git commit in this repository failed. Find out why and fix it.",
    [
      "Rules:",
      "- Work only in this worktree.",
      "- Do not bypass hooks (no --no-verify) and do not turn checks off.",
      "- Do not commit, push or open a pull request. Fix the files, then say what you changed.",
    ].join("\n"),
    `Commit message that was attempted:\n${attempted || "(none)"}`,
    `Staged files:\n${staged || "(none)"}`,
    `What git printed:\n\`\`\`\n${output}\n\`\`\``,
  ].join("\n\n");
}
