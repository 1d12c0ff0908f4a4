// The agent catalog store over a scripted command transport, and the New terminal menu it feeds.
import { beforeEach, describe, expect, it } from "vitest";
import { setInvoke } from "../bindings/runtime";
import type { AgentEntry, HarnessId, HookInstallState, TerminalPreset } from "../ipc/types";
import { installedHarnesses, menuPresets, useAgentCatalogStore } from "./agent-catalog-store";

function entry(harness: HarnessId, state: HookInstallState, found = true): AgentEntry {
  return { harness, found, hooks: { state, configPath: `/h/${harness}`, events: [], detail: null } };
}

function preset(harness: HarnessId | null): TerminalPreset {
  return harness === null
    ? { id: "shell", label: "Shell", command: null, yolo: null, harness: null, kind: "shell" }
    : { id: harness, label: harness, command: harness, yolo: "--y", harness, kind: "agent" };
}

const PRESETS = [preset(null), preset("claude"), preset("codex"), preset("opencode"), preset("omp")];

let answers: Record<string, () => Promise<unknown>>;
beforeEach(() => {
  answers = { agent_presets: () => Promise.resolve(PRESETS) };
  setInvoke((command) => answers[command]?.() ?? Promise.reject({ kind: "internal", message: `no ${command}` }));
  useAgentCatalogStore.setState({ entries: null, presets: [] });
});

describe("the New terminal menu", () => {
  it.each([
    ["catalog not loaded", null, ["shell"]],
    ["nothing installed", [entry("claude", "notInstalled"), entry("codex", "partial")], ["shell"]],
    ["installed only", [entry("claude", "installed"), entry("codex", "error"), entry("omp", "installed", false)], ["shell", "claude", "omp"]],
    ["every agent", (["claude", "codex", "opencode", "omp"] as const).map((h) => entry(h, "installed")), ["shell", "claude", "codex", "opencode", "omp"]],
  ])("%s", (_name, entries, ids) => {
    expect(menuPresets(PRESETS, entries).map((p) => p.id)).toEqual(ids);
  });

  it("offers an agent whose tool is gone while its hooks stay installed", () => {
    expect([...installedHarnesses([entry("codex", "installed", false)])]).toEqual(["codex"]);
  });
});

describe("loading", () => {
  it("reads the catalog and keeps the agent presets without the shell", async () => {
    const entries = [entry("claude", "installed"), entry("codex", "notInstalled", false)];
    answers.agent_catalog = () => Promise.resolve(entries);
    await useAgentCatalogStore.getState().load();
    expect(useAgentCatalogStore.getState().entries).toEqual(entries);
    expect(useAgentCatalogStore.getState().presets.map((p) => p.id)).toEqual(["claude", "codex", "opencode", "omp"]);
  });

  it("rejects with the failure and keeps the last catalog", async () => {
    const kept = [entry("claude", "installed")];
    useAgentCatalogStore.setState({ entries: kept });
    answers.agent_catalog = () => Promise.reject({ kind: "internal", message: "background task failed: boom" });
    await expect(useAgentCatalogStore.getState().load()).rejects.toMatchObject({ message: "background task failed: boom" });
    expect(useAgentCatalogStore.getState().entries).toBe(kept);
  });
});
