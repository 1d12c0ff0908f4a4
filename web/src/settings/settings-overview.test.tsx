// @vitest-environment jsdom
// The Overview's "Needs attention": an agent in partial setup or whose settings cannot be read is
// listed beside an available update, and its row leads to that agent in Agents & Team.
import * as Tooltip from "@radix-ui/react-tooltip";
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, expect, it } from "vitest";
import { setInvoke } from "../bindings/runtime";
import type { AgentEntry, AppConfig, HookInstallState } from "../ipc/types";
import { useAgentCatalogStore } from "../stores/agent-catalog-store";
import { useConfigStore } from "../stores/config-store";
import SettingsDialog from "./SettingsDialog";

const config = {
  terminal: { fontSize: 13, fontFamily: null },
  agents: { launchMode: "manual", launchArguments: {} },
  performance: { enabled: false },
} as unknown as AppConfig;

function agent(harness: AgentEntry["harness"], state: HookInstallState, found = true): AgentEntry {
  return { harness, found, hooks: { state, configPath: `/h/.${harness}/settings.json`, events: [], detail: null } };
}

beforeEach(() => {
  setInvoke(async (command) => (command === "agent_catalog" ? useAgentCatalogStore.getState().entries : command === "agent_presets" ? [] : null));
  useConfigStore.setState({ snapshot: { config, defaults: config, issues: [], path: "/h/config.json", fileExists: true, fileBroken: false } });
});
afterEach(cleanup);

const show = () => render(<SettingsDialog target="overview" />, { wrapper: Tooltip.Provider });
const attention = () => screen.getByRole("heading", { name: "Needs attention" }).parentElement as HTMLElement;

it.each([
  { name: "none", entries: [agent("claude", "installed"), agent("codex", "notInstalled")], rows: [] },
  { name: "an unreadable and a partial one", entries: [agent("claude", "error"), agent("codex", "installed"), agent("opencode", "partial", false)], rows: ["Claude CodeSettings cannot be read", "OpenCodePartial setup"] },
])("lists the agents that need attention: $name", ({ entries, rows }) => {
  useAgentCatalogStore.setState({ entries });
  show();
  const buttons = within(attention()).queryAllByRole("button");
  expect(buttons.map((b) => b.textContent)).toEqual(rows);
  expect(within(attention()).queryByText("Nothing needs attention right now.") !== null).toBe(rows.length === 0);
});

it("an agent's row shows that agent in Agents & Team", () => {
  useAgentCatalogStore.setState({ entries: [agent("claude", "error")] });
  show();
  fireEvent.click(within(attention()).getByRole("button", { name: /Claude Code/ }));
  expect(screen.getByRole("heading", { level: 2, name: "Agents & Team" })).toBeTruthy();
  expect(document.getElementById("agent-claude")).not.toBeNull();
});
