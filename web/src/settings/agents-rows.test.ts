// What each agent row of the Agents & Team section shows, as a table over the catalog's cases.
import { describe, expect, it } from "vitest";
import type { AgentEntry, HookInstallState } from "../ipc/types";
import { agentBadge, agentControl, agentDetail, onThisComputer, otherAgents, switchEnabled } from "./agents-rows";

function entry(found: boolean, state: HookInstallState, detail: string | null = null): AgentEntry {
  return { harness: "claude", found, hooks: { state, configPath: "/h/.claude/settings.json", events: [], detail } };
}

describe("agent rows", () => {
  it.each([
    // found, state, listed, badge, detail, control, switch usable
    [true, "installed", true, "Active", "Session tracking is ready.", "switch", true],
    [true, "notInstalled", true, "Detected", "Enable Vesk integration for session tracking and the new terminal menu.", "switch", true],
    [true, "partial", true, "Partial setup", "Some Vesk integration entries need repair.", "review", true],
    [true, "error", true, "Settings cannot be read", "Check the agent’s settings, then select Check again.", "switch", false],
    [false, "installed", true, "Not found on this computer", "Install the CLI outside Vesk, then select Check again.", "switch", true],
    [false, "partial", true, "Not found on this computer", "Install the CLI outside Vesk, then select Check again.", "switch", false],
    [false, "error", true, "Settings cannot be read", "Check the agent’s settings, then select Check again.", "switch", false],
    [false, "notInstalled", false, "Not found on this computer", "Install the CLI outside Vesk, then select Check again.", "switch", false],
  ] as const)("found %s, hooks %s", (found, state, listed, badge, detail, control, usable) => {
    const row = entry(found, state);
    expect(onThisComputer([row]).length === 1).toBe(listed);
    expect(otherAgents([row]).length === 1).toBe(!listed);
    expect(agentBadge(row)).toBe(badge);
    expect(agentDetail(row)).toBe(detail);
    expect(agentControl(row)).toBe(control);
    expect(switchEnabled(row, false)).toBe(usable);
    expect(switchEnabled(row, true)).toBe(false);
  });

  it("shows the hooks' own detail first", () => {
    expect(agentDetail(entry(true, "installed", "The vesk skill was not added: disk full"))).toBe("The vesk skill was not added: disk full");
  });
});
