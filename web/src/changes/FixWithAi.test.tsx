// @vitest-environment jsdom
// A failed commit handed to an agent through the commit form: the chosen agent, the prompt file,
// the terminal's command line and the toasts.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { Toaster, toast } from "sonner";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { AgentEntry, ChangedFile, CommitMessageAgent, ConfigSnapshot, HarnessId, HookInstallState, TerminalPreset } from "../ipc/types";
import { useAgentCatalogStore } from "../stores/agent-catalog-store";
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

const ALL_ON: HarnessId[] = ["claude", "codex", "opencode", "omp"];
const entry = (harness: HarnessId, state: HookInstallState): AgentEntry => ({
  harness,
  found: true,
  hooks: { state, configPath: `/home/u/.${harness}/settings.json`, events: [], detail: null },
});

let backend: ReturnType<typeof scriptedBackend>;

async function failCommit(preferred: CommitMessageAgent, handlers: Record<string, Handler> = {}, installed: HarnessId[] = ALL_ON) {
  useAgentCatalogStore.setState({
    entries: ALL_ON.map((harness) => entry(harness, installed.includes(harness) ? "installed" : "partial")),
  });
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
    { name: "automatic", preferred: "auto", installed: ALL_ON, command: `claude --yolo ${INSTRUCTION}`, toast: "Claude Code is on it. Follow it in the new tab." },
    { name: "Codex configured", preferred: "codex", installed: ALL_ON, command: `codex --yolo ${INSTRUCTION}`, toast: "Codex is on it. Follow it in the new tab." },
    { name: "OpenCode configured", preferred: "opencode", installed: ALL_ON, command: `opencode --yolo --prompt ${INSTRUCTION}`, toast: "OpenCode is on it. Follow it in the new tab." },
    { name: "configured agent without hooks", preferred: "claude", installed: ["codex"], command: `codex --yolo ${INSTRUCTION}`, toast: "Codex is on it. Follow it in the new tab." },
  ] as const)("starts the agent with the prompt file: $name", async ({ preferred, installed, command, toast: told }) => {
    await failCommit(preferred, {}, [...installed]);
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

  it.each([
    { name: "no agent's hooks installed", installed: [] as HarnessId[] },
    { name: "only OMP's hooks installed", installed: ["omp"] as HarnessId[] },
  ])("is not offered with $name", async ({ installed }) => {
    await failCommit("auto", {}, installed);
    expect(screen.getByText("pre-commit hook failed: lint")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Fix with AI" })).toBeNull();
  });

  it("is not offered once another action replaced the commit's error", async () => {
    await failCommit("auto");
    expect(screen.queryByRole("button", { name: "Fix with AI" })).not.toBeNull();
    act(() => useCommitFormStore.setState((s) => ({ forms: { ...s.forms, [W]: { ...s.forms[W], error: "push failed" } } })));
    expect(screen.queryByRole("button", { name: "Fix with AI" })).toBeNull();
  });
});
