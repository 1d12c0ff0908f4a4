// @vitest-environment jsdom
// The execution section over a scripted command transport: leaving worktree-only mode asks first,
// the exception form offers only what can still be granted, and a grant goes through its review.
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setInvoke } from "../../bindings/runtime";
import type { ExecutionSettings, RemoteHost } from "../shared/bots-api";
import { ExecutionSection } from "./ExecutionSection";

const SETTLED = { timeout: 10000 };
let settings: ExecutionSettings;
let hosts: RemoteHost[] | null;
let calls: string[];

beforeEach(() => {
  settings = {
    mode: "worktree",
    isolationError: null,
    alwaysHosts: ["h1"],
    tasks: [
      { id: "t1", title: "Fix login", hostId: "local", worktree: "/w/app/fix-login", accessGranted: false, hostError: null },
      { id: "t2", title: "On an allowed host", hostId: "h1", worktree: "/w/app/other", accessGranted: true, hostError: null },
      { id: "t3", title: "Not granted there", hostId: "h1", worktree: "/w/app/third", accessGranted: false, hostError: null },
    ],
  };
  hosts = [{ id: "h1", label: "Build box", alias: "build" }];
  calls = [];
  setInvoke(async (command, args) => {
    calls.push(`${command} ${JSON.stringify(args)}`);
    if (command === "bots_execution_settings") {
      if (settings === null) throw "settings unavailable";
      return structuredClone(settings);
    }
    if (command === "remote_hosts") {
      if (hosts === null) throw "hosts unavailable";
      return hosts;
    }
    if (command === "bots_execution_set_mode") {
      settings = { ...settings, mode: args.mode as ExecutionSettings["mode"], alwaysHosts: [] };
      return null;
    }
    if (command === "bots_execution_host_grant") {
      if (args.change === "allow") settings = { ...settings, alwaysHosts: [...settings.alwaysHosts, args.hostId as string] };
      if (args.change === "revoke") settings = { ...settings, alwaysHosts: settings.alwaysHosts.filter((h) => h !== args.hostId) };
      return null;
    }
    throw `no ${command}`;
  });
});

afterEach(cleanup);

const modeSelect = () => screen.findByRole("combobox", { name: /Execution mode/ }, SETTLED);

describe("execution section", () => {
  it("asks before existing permissions; cancelling keeps worktree only", async () => {
    render(<ExecutionSection bot="b1" />);
    fireEvent.change(await modeSelect(), { target: { value: "legacy" } });
    const confirm = await screen.findByRole("alertdialog", { name: "Use existing permissions?" });
    fireEvent.click(within(confirm).getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(screen.queryByRole("alertdialog")).toBeNull());
    expect((await modeSelect()) as HTMLSelectElement).toHaveProperty("value", "worktree");
    expect(calls.some((c) => c.startsWith("bots_execution_set_mode"))).toBe(false);

    fireEvent.change(await modeSelect(), { target: { value: "legacy" } });
    fireEvent.click(await screen.findByRole("button", { name: "Use existing permissions" }));
    await waitFor(() => expect(screen.queryByRole("alertdialog")).toBeNull(), SETTLED);
    expect(((await modeSelect()) as HTMLSelectElement).value).toBe("legacy");
    expect(screen.queryByText("Host exceptions")).toBeNull();
  });

  it("lists a permanent host but not the tasks on it, and offers neither again", async () => {
    render(<ExecutionSection bot="b1" />);
    const list = await screen.findByRole("region", { name: "Host exceptions" }, SETTLED);
    expect(within(list).getByRole("button", { name: "Revoke host access on Build box (build)" })).toBeTruthy();
    expect(within(list).queryByText("On an allowed host")).toBeNull();
    expect(within(list).getByText("Revoking a host also removes its pending one-task exceptions.")).toBeTruthy();

    fireEvent.click(within(list).getByRole("button", { name: "Add exception" }));
    const tasks = await screen.findByRole("combobox", { name: "Pending task" });
    expect(within(tasks).getAllByRole("option").map((o) => o.textContent)).toEqual(["Choose a task", "Fix login · This computer · fix-login"]);
    fireEvent.click(screen.getByRole("radio", { name: "Always for a host" }));
    const host = await screen.findByRole("combobox", { name: "Host" });
    expect(within(host).getAllByRole("option").map((o) => o.textContent)).toEqual(["Choose a host", "This computer"]);
  });

  it("grants this computer after the review, then revokes it", async () => {
    settings = { ...settings, alwaysHosts: [], tasks: settings.tasks.filter((t) => !t.accessGranted) };
    hosts = null;
    render(<ExecutionSection bot="b1" />);
    fireEvent.click(await screen.findByRole("button", { name: "Add exception" }, SETTLED));
    fireEvent.click(await screen.findByRole("radio", { name: "Always for a host" }));
    expect(await screen.findByText("Could not load remote hosts.")).toBeTruthy();
    const review = screen.getByRole("button", { name: "Review access" });
    expect((review as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByRole("combobox", { name: "Host" }), { target: { value: "local" } });
    fireEvent.click(review);
    const confirm = await screen.findByRole("alertdialog", { name: "Allow host access?" });
    expect(within(confirm).getByText("Applies to future tasks on this host until revoked.")).toBeTruthy();
    fireEvent.click(within(confirm).getByRole("button", { name: "Allow access" }));
    await waitFor(() => expect(screen.getByRole("status").textContent).toBe("Host exception added."), SETTLED);
    expect(calls).toContain('bots_execution_host_grant {"bot":"b1","hostId":"local","change":"allow","taskId":null}');

    fireEvent.click(await screen.findByRole("button", { name: "Revoke host access on This computer" }));
    await waitFor(() => expect(screen.getByRole("status").textContent).toBe("Host exception revoked."), SETTLED);
    expect(await screen.findByText("No host exceptions.")).toBeTruthy();
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole("button", { name: "Add exception" })));
  });

  it("a failed re-read keeps the settings shown and says so with Try again", async () => {
    render(<ExecutionSection bot="b1" />);
    await modeSelect();
    const working = settings;
    settings = null as unknown as ExecutionSettings;
    fireEvent.click(screen.getByRole("button", { name: "Details" }));
    fireEvent.click(screen.getByRole("button", { name: "Check again" }));
    const failure = await screen.findByRole("alert", {}, SETTLED);
    expect(screen.getByRole("region", { name: "Host exceptions" })).toBeTruthy();
    settings = working;
    fireEvent.click(within(failure).getByRole("button", { name: "Try again" }));
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull(), SETTLED);
  });
});
