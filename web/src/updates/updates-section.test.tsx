// @vitest-environment jsdom
// The Updates section's buttons and switch for each phase.
import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { AppConfig, UpdatePhase } from "../ipc/types";
import { useConfigStore } from "../stores/config-store";
import { createSaveQueue } from "../settings/save-queue";
import { UpdatesSection } from "./UpdatesSection";
import { useUpdateStore } from "./update-store";

vi.mock("sonner", () => ({ toast: { error: vi.fn() } }));

afterEach(cleanup);

function show(phase: UpdatePhase, fileBroken = false) {
  const config = { updates: { checkAutomatically: true }, terminal: { ptyDaemon: false } } as unknown as AppConfig;
  useConfigStore.setState({ snapshot: { config, defaults: config, issues: [], path: "/h/config.json", fileExists: true, fileBroken } });
  useUpdateStore.setState({ status: { currentVersion: "0.9.16", checkedAt: null, phase } });
  const queue = createSaveQueue({ current: () => config, save: () => Promise.reject(new Error("no")) });
  render(<UpdatesSection queue={queue} disabled={fileBroken} />);
}

const buttons = () => screen.getAllByRole("button").map((b) => `${b.textContent}${(b as HTMLButtonElement).disabled ? " (disabled)" : ""}`);
const switchDisabled = () => (screen.getByRole("switch") as HTMLButtonElement).disabled;

describe("the Updates section", () => {
  it.each<[string, UpdatePhase, boolean, string[], boolean]>([
    ["unsupported", { kind: "unsupported" }, false, ["Check now (disabled)"], true],
    ["idle", { kind: "idle" }, false, ["Check now"], false],
    ["checking", { kind: "checking" }, false, ["Check now (disabled)"], false],
    ["available", { kind: "available", version: "1.0.0", notes: null, date: null }, false, ["Check now", "Update to 1.0.0"], false],
    ["downloading", { kind: "downloading", version: "1.0.0", percent: 42 }, false, ["Check now (disabled)"], false],
    ["ready to restart", { kind: "readyToRestart", version: "1.0.0" }, false, ["Check now (disabled)", "Restart Vesk"], false],
    ["failed, with a broken settings file", { kind: "failed" }, true, ["Check now"], true],
  ])("%s", (_name, phase, broken, expected, disabled) => {
    show(phase, broken);
    expect(buttons()).toEqual(expected);
    expect(switchDisabled()).toBe(disabled);
  });

  it("shows the notes under What's new only when there are some", () => {
    show({ kind: "available", version: "1.0.0", notes: "", date: null });
    expect(screen.queryByText("What's new")).toBeNull();
    cleanup();
    show({ kind: "available", version: "1.0.0", notes: "One\nTwo", date: null });
    expect(screen.getByText("What's new")).toBeTruthy();
  });

  it("shows nothing before the first status", () => {
    useUpdateStore.setState({ status: null });
    const queue = createSaveQueue({ current: () => ({}) as AppConfig, save: () => Promise.reject(new Error("no")) });
    const { container } = render(<UpdatesSection queue={queue} disabled={false} />);
    expect(container.textContent).toBe("");
  });
});
