// @vitest-environment jsdom
// A failed commit handed to an agent through the commit form: the chosen agent, the prompt file,
// the terminal's command line and the toasts.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { Toaster, toast } from "sonner";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { ChangedFile, CommitMessageAgent, ConfigSnapshot, TerminalPreset } from "../ipc/types";
import { useConfigStore } from "../stores/config-store";
import { useBranchStore } from "./branch-store";
import { ChangesPanel } from "./ChangesPanel";
import { useChangesStore } from "./changes-store";
import { useCommitFormStore } from "./commit-form-store";
import { refusal, scriptedBackend, settle, type Handler } from "./testing/backend";

const W = "/repos/app";
const PROMPT_PATH = "/home/u/.vesk/prompts/prompt-1.md";
const INSTRUCTION = `'Read ${PROMPT_PATH} and follow the instructions in it.'`;
const preset = (harness: "claude" | "codex" | "opencode", label: string): TerminalPreset => ({
  id: harness,
  label,
  command: harness,
  yolo: null,
  harness,
  kind: "agent",
});
const PRESETS: TerminalPreset[] = [
  { id: "shell", label: "Shell", command: null, yolo: null, harness: null, kind: "shell" },
  preset("claude", "Claude Code"),
  preset("codex", "Codex"),
  preset("opencode", "OpenCode"),
];
const STAGED: ChangedFile = { path: "src/a.ts", originalPath: null, staged: "modified", unstaged: null, stagedLines: null, unstagedLines: null };
const UNSTAGED: ChangedFile = { ...STAGED, path: "b.md", staged: null, unstaged: "modified" };

let backend: ReturnType<typeof scriptedBackend>;

async function failCommit(preferred: CommitMessageAgent, handlers: Record<string, Handler> = {}) {
  useConfigStore.setState({ snapshot: { config: { git: { commitMessageAgent: preferred } } } as unknown as ConfigSnapshot });
  backend = scriptedBackend({
    agent_presets: () => PRESETS,
    get_branch_sync: () => ({ branch: "main", upstream: null, remote: null, ahead: 0, behind: 0, rewritten: false }),
    list_commits: () => [],
    commit_changes: () => {
      throw refusal("pre-commit hook failed: lint");
    },
    prepare_agent_prompt: () => PROMPT_PATH,
    agent_launch_line: (args) => `${String(args.harness)} --yolo`,
    create_terminal: (args) => ({ id: "t1", worktreePath: args.worktreePath, command: args.command }),
    ...handlers,
  });
  useChangesStore.setState({ byWorktree: { [W]: { files: [STAGED, UNSTAGED], status: "ready", error: null, version: 2 } } });
  useCommitFormStore.getState().edit(W, { summary: "Add parser" });
  render(
    <>
      <Toaster />
      <ChangesPanel worktreePath={W} mode="compact" />
    </>,
  );
  await act(settle);
  fireEvent.click(screen.getByRole("button", { name: "Commit" }));
  await act(settle);
}

beforeEach(() => {
  useCommitFormStore.setState({ drafts: {}, forms: {} });
  useBranchStore.setState({ sync: {}, commits: {}, commitFiles: {} });
});
afterEach(() => {
  toast.dismiss();
  cleanup();
});

describe("Fix with AI after a failed commit", () => {
  it.each([
    { preferred: "auto", command: `claude --yolo ${INSTRUCTION}`, toast: "Claude Code is on it. Follow it in the new tab." },
    { preferred: "codex", command: `codex --yolo ${INSTRUCTION}`, toast: "Codex is on it. Follow it in the new tab." },
    { preferred: "opencode", command: `opencode --yolo --prompt ${INSTRUCTION}`, toast: "OpenCode is on it. Follow it in the new tab." },
  ] as const)("starts the $preferred agent with the prompt file", async ({ preferred, command, toast: told }) => {
    await failCommit(preferred);
    const fix = screen.getByRole("button", { name: "Fix with AI" });
    expect(fix.getAttribute("title")).toBe("Starts an agent in this worktree with the error and what to do.");
    fireEvent.click(fix);
    await act(settle);
    await act(settle);

    const prepared = backend.calls.find((c) => c.cmd === "prepare_agent_prompt")?.args;
    expect(prepared?.worktreePath).toBe(W);
    const prompt = String(prepared?.prompt);
    expect(prompt).toContain("Commit message that was attempted:\nAdd parser");
    expect(prompt).toContain("Staged files:\n- src/a.ts\n\n");
    expect(prompt).toContain("```\npre-commit hook failed: lint\n```");
    expect(backend.calls.find((c) => c.cmd === "create_terminal")?.args).toMatchObject({ worktreePath: W, command });
    expect(await screen.findByText(told)).toBeTruthy();
  });

  it("tells why the agent could not start, and opens no terminal", async () => {
    await failCommit("auto", {
      prepare_agent_prompt: () => {
        throw refusal("the prompt is too long", "fileSystem");
      },
    });
    fireEvent.click(screen.getByRole("button", { name: "Fix with AI" }));
    await act(settle);
    expect(await screen.findByText("Could not start the agent")).toBeTruthy();
    expect(screen.getByText("the prompt is too long")).toBeTruthy();
    expect(backend.names("create_terminal")).toEqual([]);
  });

  it("is not offered once another action replaced the commit's error", async () => {
    await failCommit("auto");
    expect(screen.queryByRole("button", { name: "Fix with AI" })).not.toBeNull();
    act(() => useCommitFormStore.setState((s) => ({ forms: { ...s.forms, [W]: { ...s.forms[W], error: "push failed" } } })));
    expect(screen.queryByRole("button", { name: "Fix with AI" })).toBeNull();
  });
});
