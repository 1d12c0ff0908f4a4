import { describe, expect, it } from "vitest";
import type { HarnessId, TerminalPreset } from "../ipc/types";
import { chooseFixAgent, commitFailurePrompt, fixCommandLine, quoteArgument } from "./fix-with-ai";

const preset = (id: string, harness: HarnessId | null): TerminalPreset => ({
  id,
  label: id,
  command: harness,
  yolo: null,
  harness,
  kind: harness ? "agent" : "shell",
});
const PRESETS = [preset("shell", null), preset("omp", "omp"), preset("codex", "codex"), preset("claude", "claude"), preset("claude-2", "claude"), preset("opencode", "opencode")];

describe("fixing a failure with an agent", () => {
  it.each([
    { name: "automatic takes Claude Code first", usable: ["claude", "codex", "opencode"], preferred: "auto", chosen: "claude" },
    { name: "the configured agent wins", usable: ["claude", "codex", "opencode"], preferred: "opencode", chosen: "opencode" },
    { name: "a configured agent that is not usable falls back to the first", usable: ["codex", "opencode"], preferred: "claude", chosen: "codex" },
    { name: "other harnesses never fix", usable: ["omp"], preferred: "auto", chosen: null },
  ] as const)("agent: $name", ({ usable, preferred, chosen }) => {
    const harnesses: readonly string[] = usable;
    expect(chooseFixAgent(PRESETS, (h) => harnesses.includes(h), preferred)?.id ?? null).toBe(chosen);
  });

  it.each([
    ["src/main.rs", "src/main.rs"],
    ["user@host:1,2+3=4%", "user@host:1,2+3=4%"],
    ["Read /tmp/p.md and follow it.", "'Read /tmp/p.md and follow it.'"],
    ["it's", "'it'\\''s'"],
    ["$(rm -rf ~)", "'$(rm -rf ~)'"],
  ])("quotes %j as %s", (text, quoted) => {
    expect(quoteArgument(text)).toBe(quoted);
  });

  it("passes the instruction as OpenCode's prompt option and as the others' argument", () => {
    const instruction = "Read /p.md and follow the instructions in it.";
    expect(fixCommandLine("claude", "claude --verbose", instruction)).toBe(`claude --verbose '${instruction}'`);
    expect(fixCommandLine("opencode", "opencode", instruction)).toBe(`opencode --prompt '${instruction}'`);
  });

  it("tells what was attempted, what was staged and what git printed", () => {
    expect(commitFailurePrompt({ summary: "Add parser", description: " " }, ["a.ts", "b/c.ts"], "hook failed")).toBe(
      [
        "A git commit in this repository failed. Find out why and fix it.",
        "",
        "Rules:",
        "- Work only in this worktree.",
        "- Do not bypass hooks (no --no-verify) and do not turn checks off.",
        "- Do not commit, push or open a pull request. Fix the files, then say what you changed.",
        "",
        "Commit message that was attempted:",
        "Add parser",
        "",
        "Staged files:",
        "- a.ts",
        "- b/c.ts",
        "",
        "What git printed:",
        "```",
        "hook failed",
        "```",
      ].join("\n"),
    );
    expect(commitFailurePrompt({ summary: "", description: "" }, [], "x")).toContain("attempted:\n(none)\n\nStaged files:\n(none)");
  });
});
