// The update store over a scripted command transport, the phase line and the notice's decision.
import { beforeEach, describe, expect, it } from "vitest";
import { setInvoke } from "../bindings/runtime";
import type { NotificationsConfig, UpdatePhase, UpdateStatus } from "../ipc/types";
import { decideUpdateNotice } from "./update-notice";
import { useUpdateStore } from "./update-store";
import { phaseText } from "./updates-copy";

const status = (phase: UpdatePhase): UpdateStatus => ({ currentVersion: "0.9.16", checkedAt: null, phase });
const available = (version: string) => status({ kind: "available", version, notes: null, date: null });
const NOTIFY: NotificationsConfig = { onDone: true, onNeedsYou: true, onUpdate: true };
const QUIET: NotificationsConfig = { ...NOTIFY, onUpdate: false };

describe("the phase line", () => {
  it.each<[UpdatePhase, string]>([
    [{ kind: "unsupported" }, "This copy of Vesk cannot update itself. Update it the way you installed it, for example with your package manager."],
    [{ kind: "idle" }, "Vesk has not checked for updates yet."],
    [{ kind: "checking" }, "Checking for updates…"],
    [{ kind: "upToDate" }, "Vesk is up to date."],
    [{ kind: "available", version: "1.2.0", notes: null, date: null }, "Version 1.2.0 is available."],
    [{ kind: "downloading", version: "1.2.0", percent: null }, "Downloading the update…"],
    [{ kind: "downloading", version: "1.2.0", percent: 42 }, "Downloading the update… 42%"],
    [{ kind: "downloading", version: "1.2.0", percent: 0 }, "Downloading the update… 0%"],
    [{ kind: "readyToRestart", version: "1.2.0" }, "Version 1.2.0 is installed. Restart Vesk to start it."],
    [{ kind: "failed" }, "The last update step failed. Try again."],
  ])("%j", (phase, text) => {
    expect(phaseText(phase)).toBe(text);
  });
});

describe("the update notice", () => {
  it.each<[string, UpdateStatus, NotificationsConfig | null, string | null, boolean, ReturnType<typeof decideUpdateNotice>]>([
    ["in front: the toast only", available("1.2.0"), NOTIFY, null, true, { version: "1.2.0", systemNotification: false }],
    ["behind, notifications on: both", available("1.2.0"), NOTIFY, null, false, { version: "1.2.0", systemNotification: true }],
    ["behind, notifications off: the toast only", available("1.2.0"), QUIET, null, false, { version: "1.2.0", systemNotification: false }],
    ["the same version again: nothing", available("1.2.0"), NOTIFY, "1.2.0", false, null],
    ["a newer version after one announced", available("1.3.0"), NOTIFY, "1.2.0", true, { version: "1.3.0", systemNotification: false }],
    ["before the settings load: nothing", available("1.2.0"), null, null, false, null],
    ["not available: nothing", status({ kind: "checking" }), NOTIFY, null, false, null],
  ])("%s", (_name, s, notifications, announced, active, expected) => {
    expect(decideUpdateNotice(s, notifications, announced, active)).toEqual(expected);
  });
});

describe("the update store", () => {
  let calls: string[];
  let answers: Record<string, () => Promise<unknown>>;
  beforeEach(() => {
    calls = [];
    answers = {};
    setInvoke((command) => {
      calls.push(command);
      return answers[command]?.() ?? Promise.reject({ kind: "internal", message: `no ${command}` });
    });
    useUpdateStore.setState({ status: null });
  });

  it.each([
    ["load", "get_update_status"],
    ["check", "check_for_updates"],
    ["install", "install_update"],
  ] as const)("%s stores the answer of %s whole", async (action, command) => {
    answers[command] = () => Promise.resolve(available("2.0.0"));
    await useUpdateStore.getState()[action]();
    expect(calls).toEqual([command]);
    expect(useUpdateStore.getState().status).toEqual(available("2.0.0"));
  });

  it("throws a refusal with its kind and message and keeps the status it had", async () => {
    useUpdateStore.getState().apply(status({ kind: "idle" }));
    answers.install_update = () => Promise.reject({ kind: "update", message: "there is no update to install" });
    await expect(useUpdateStore.getState().install()).rejects.toMatchObject({ kind: "update", message: "there is no update to install" });
    expect(useUpdateStore.getState().status).toEqual(status({ kind: "idle" }));
  });

  it("restart waits for the command and stores nothing", async () => {
    answers.restart_to_update = () => Promise.resolve(null);
    await useUpdateStore.getState().restart();
    expect(calls).toEqual(["restart_to_update"]);
    expect(useUpdateStore.getState().status).toBeNull();
  });
});
