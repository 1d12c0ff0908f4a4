// @vitest-environment jsdom
// The Agents & Team setup tab over a scripted command transport: each agent's switch installs or
// removes its hooks and reads the catalog again; partial success and failures show as toasts.
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// A loaded machine may take a while to settle; these are polls, not timings.
const SETTLED = { timeout: 10000 };
import { setInvoke } from "../bindings/runtime";
import type { AgentEntry, AppConfig, HarnessId, HookInstallState, HookInstallStatus } from "../ipc/types";
import { useAgentCatalogStore } from "../stores/agent-catalog-store";
import { useConfigStore } from "../stores/config-store";
import { AgentsSection } from "./AgentsSection";
import { createSaveQueue } from "./save-queue";

const toasts = vi.hoisted(() => ({ warning: vi.fn(), error: vi.fn(), success: vi.fn(), info: vi.fn() }));
vi.mock("sonner", () => ({ toast: toasts }));

function status(state: HookInstallState, detail: string | null = null): HookInstallStatus {
  return { state, configPath: "/h/.claude/settings.json", events: [], detail };
}

let hooks: Record<HarnessId, HookInstallState>;
let answers: Record<string, (args: Record<string, unknown>) => Promise<unknown>>;
let calls: string[];

function catalog(): AgentEntry[] {
  return (["claude", "codex", "opencode", "omp"] as const).map((harness) => ({ harness, found: harness !== "omp", hooks: status(hooks[harness]) }));
}

beforeEach(() => {
  hooks = { claude: "notInstalled", codex: "installed", opencode: "partial", omp: "notInstalled" };
  calls = [];
  answers = {
    agent_catalog: () => Promise.resolve(catalog()),
    agent_presets: () => Promise.resolve([]),
    install_hooks: (args) => {
      hooks[args.harness as HarnessId] = "installed";
      return Promise.resolve(status("installed"));
    },
    remove_hooks: (args) => {
      hooks[args.harness as HarnessId] = "notInstalled";
      return Promise.resolve(status("notInstalled"));
    },
  };
  setInvoke((command, args) => {
    calls.push(args && "harness" in args ? `${command} ${String(args.harness)}` : command);
    return answers[command]?.(args) ?? Promise.resolve(null);
  });
  const config = { agents: { launchMode: "manual", launchArguments: {} }, orchestration: { enabled: true, releaseFinishedWorkers: false } } as unknown as AppConfig;
  useConfigStore.setState({ snapshot: { config, defaults: config, issues: [], path: "", fileExists: false, fileBroken: false } });
  useAgentCatalogStore.setState({ entries: null, presets: [] });
  vi.clearAllMocks();
});

afterEach(cleanup);

function renderSetup() {
  const save = vi.fn(async (config: AppConfig) => ({ config }) as never);
  const queue = createSaveQueue({ current: () => useConfigStore.getState().snapshot!.config, save });
  render(<AgentsSection tab="setup" queue={queue} disabled={false} />);
  return save;
}

/** The control once usable: it reads as disabled while the catalog is being read. */
async function usable(role: "switch" | "button", name: string): Promise<HTMLButtonElement> {
  const control = (await screen.findByRole(role, { name }, SETTLED)) as HTMLButtonElement;
  await waitFor(() => expect(control.disabled || control.getAttribute("aria-disabled") === "true").toBe(false), SETTLED);
  return control;
}

const row = (harness: HarnessId) => document.querySelector(`[data-agent=${harness}]`) as HTMLElement;

describe("the setup tab", () => {
  it("lists found and installed tools, each with its badge and control", async () => {
    renderSetup();
    expect(screen.getByText("Checking for agents…", { selector: "p" })).toBeTruthy();
    await waitFor(() => expect(row("claude")).toBeTruthy(), SETTLED);
    const cases: [HarnessId, string, string][] = [
      ["claude", "Detected", "Use Claude Code in Vesk"],
      ["codex", "Active", "Use Codex in Vesk"],
      ["opencode", "Partial setup", "Review setup for OpenCode"],
    ];
    for (const [harness, badge, control] of cases) {
      expect(within(row(harness)).getByText(badge)).toBeTruthy();
      expect(within(row(harness)).getByLabelText(control)).toBeTruthy();
    }
    expect(within(row("omp")).getByText("Not found on this computer")).toBeTruthy();
    expect(within(row("omp")).queryByRole("switch")).toBeNull();
    // Launch arguments only for the harness whose hooks are installed.
    expect(screen.getByLabelText("Launch arguments for Codex")).toBeTruthy();
    expect(screen.queryByLabelText("Launch arguments for Claude Code")).toBeNull();
  });

  it("turns an agent on and off and reads the catalog again each time", async () => {
    renderSetup();
    fireEvent.click(await usable("switch", "Use Claude Code in Vesk"));
    await waitFor(() => expect(within(row("claude")).getByText("Active")).toBeTruthy(), SETTLED);
    fireEvent.click(await usable("switch", "Use Claude Code in Vesk"));
    await waitFor(() => expect(within(row("claude")).getByText("Detected")).toBeTruthy(), SETTLED);
    expect(calls.filter((c) => c !== "agent_presets")).toEqual(["agent_catalog", "install_hooks claude", "agent_catalog", "remove_hooks claude", "agent_catalog"]);
    expect(toasts.warning).not.toHaveBeenCalled();
    expect(toasts.error).not.toHaveBeenCalled();
  });

  it.each([
    ["a part that did not go in", () => Promise.resolve(status("installed", "The vesk skill was not added: disk full")), "warning", "The agent is on, but one part did not go in", "The vesk skill was not added: disk full"],
    ["a hook error", () => Promise.reject({ kind: "agentHooks", message: "could not find the Vesk executable to write the hook command" }), "error", "Could not update the agent settings", "could not find the Vesk executable to write the hook command"],
  ] as const)("%s shows a toast and the catalog is read again", async (_name, answer, kind, title, description) => {
    answers.install_hooks = answer;
    renderSetup();
    fireEvent.click(await usable("switch", "Use Claude Code in Vesk"));
    await waitFor(() => expect(toasts[kind]).toHaveBeenCalledWith(title, expect.objectContaining({ description })), SETTLED);
    await waitFor(() => expect(calls.filter((c) => c === "agent_catalog")).toHaveLength(2), SETTLED);
  });

  it("repairs a partial setup only after the confirmation", async () => {
    renderSetup();
    fireEvent.click(await usable("button", "Review setup for OpenCode"));
    fireEvent.click(await screen.findByRole("button", { name: "Repair Vesk integration" }));
    await waitFor(() => expect(within(row("opencode")).getByText("Active")).toBeTruthy(), SETTLED);
    expect(calls).toContain("install_hooks opencode");
  });

  it("asks before YOLO: Cancel keeps Manual, confirming saves yolo", async () => {
    const save = renderSetup();
    const mode = screen.getByLabelText("Launch mode");
    fireEvent.change(mode, { target: { value: JSON.stringify("yolo") } });
    fireEvent.click(await screen.findByRole("button", { name: "Cancel" }));
    expect(save).not.toHaveBeenCalled();
    fireEvent.change(mode, { target: { value: JSON.stringify("yolo") } });
    expect(screen.getByText("Start agents in YOLO mode?")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Turn on YOLO" }));
    await waitFor(() => expect(save).toHaveBeenCalledTimes(1), SETTLED);
    expect(save.mock.calls[0][0].agents.launchMode).toBe("yolo");
  });

  it("says so when the catalog cannot be read", async () => {
    answers.agent_catalog = () => Promise.reject({ kind: "internal", message: "background task failed: boom" });
    renderSetup();
    expect(await screen.findByText("Could not check for agents: background task failed: boom", {}, SETTLED)).toBeTruthy();
  });
});
