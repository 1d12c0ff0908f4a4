// The remote hosts' stores over a scripted command transport: previews and their races, removing
// a host, remote tasks and their names, the shell's write and acknowledgement order, and the
// setup report's decisions.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { HostSetupReport, RemoteHost, RemotePreview, RemoteWorkspace } from "../bindings/commands";
import { setInvoke } from "../bindings/runtime";
import { useWorkspaceStore } from "../stores/workspace-store";
import { previewKey, useHostsStore } from "./hosts-store";
import { HOST_GONE, taskDisplayName, useRemoteTasksStore, type RemoteTaskRequest } from "./remote-tasks-store";
import { nextWriteChunk, ShellAcks, ShellInput, WRITE_LIMIT_BYTES, exitFailure } from "./shell-io";
import { canInstall, isReady, manualCommand, parsePort, toolsToInstall } from "./setup-rules";

type Answer = (args: Record<string, unknown>) => Promise<unknown>;
let answers: Record<string, Answer>;
let calls: { command: string; args: Record<string, unknown> }[];
const called = (command: string) => calls.filter((call) => call.command === command).map((call) => call.args);

const host = (id: string, extra: Partial<RemoteHost> = {}): RemoteHost => ({ id, label: `Host ${id}`, alias: id, ...extra });
const tunnel = (id: string, port: number, extra: Partial<RemotePreview> = {}): RemotePreview => ({
  id, hostId: "h1", remotePort: port, localPort: 40000 + port, url: `http://127.0.0.1:${40000 + port}/`, state: "ready", detail: null, ...extra,
});
const checkout = (hostId: string, id = "c1"): RemoteWorkspace => ({
  id, hostId, checkout: { path: "/srv/app", gitCommonDir: "/srv/app/.git", gitIdentity: "x", branch: "main", head: "abc" },
});

/** A promise and the function that settles it. */
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
async function waitUntil(check: () => boolean) {
  for (let i = 0; i < 100 && !check(); i++) await flush();
  expect(check()).toBe(true);
}

beforeEach(() => {
  answers = {};
  calls = [];
  setInvoke((command, args) => {
    calls.push({ command, args });
    return answers[command]?.(args) ?? Promise.resolve(null);
  });
  useHostsStore.setState({ hosts: [host("h1")], hostList: undefined, checkouts: [], checkoutList: undefined, hostId: "h1", probes: {}, previews: {}, previewsError: undefined });
  useRemoteTasksStore.setState({ tasks: [] });
});
afterEach(() => setInvoke(() => Promise.resolve(null)));

describe("previews", () => {
  it("starts nothing for ports outside 1 to 65535, and only one start per port at a time", async () => {
    const started = deferred<RemotePreview>();
    answers.remote_preview_start = () => started.promise;
    const store = useHostsStore.getState();
    await store.startPreview("h1", 0);
    await store.startPreview("h1", 70000);
    await store.startPreview("h1", 1.5);
    void store.startPreview("h1", 5173);
    void store.startPreview("h1", 5173);
    expect(called("remote_preview_start")).toEqual([{ hostId: "h1", remotePort: 5173 }]);
    expect(useHostsStore.getState().previews[previewKey("h1", 5173)].phase).toBe("starting");
    started.resolve(tunnel("t1", 5173));
    await flush();
    expect(useHostsStore.getState().previews[previewKey("h1", 5173)]).toMatchObject({ phase: "ready", tunnel: { id: "t1" } });
  });

  it("a stop while starting leaves no tunnel and no slot behind", async () => {
    const started = deferred<RemotePreview>();
    answers.remote_preview_start = () => started.promise;
    const start = useHostsStore.getState().startPreview("h1", 3000);
    await useHostsStore.getState().stopPreview("h1", 3000);
    expect(called("remote_preview_stop")).toEqual([]);
    started.resolve(tunnel("t9", 3000));
    await start;
    expect(called("remote_preview_stop")).toEqual([{ id: "t9" }]);
    expect(useHostsStore.getState().previews).toEqual({});
  });

  it("a start that fails after a stop, with no tunnel yet, keeps the slot failed with the failure's text", async () => {
    const started = deferred<RemotePreview>();
    answers.remote_preview_start = () => started.promise;
    const start = useHostsStore.getState().startPreview("h1", 3000);
    await useHostsStore.getState().stopPreview("h1", 3000);
    started.reject("Nothing listens on port 3000 of the host.");
    await start;
    expect(called("remote_preview_stop")).toEqual([]);
    expect(useHostsStore.getState().previews[previewKey("h1", 3000)]).toMatchObject({ phase: "failed", tunnel: undefined, error: "Nothing listens on port 3000 of the host." });
  });

  it("a retry that fails after a stop, whose old tunnel will not stop, stays disconnected with that tunnel so stop can run again", async () => {
    const key = previewKey("h1", 3000);
    useHostsStore.setState({ previews: { [key]: { hostId: "h1", port: 3000, phase: "disconnected", tunnel: tunnel("t1", 3000), error: null } } });
    const started = deferred<RemotePreview>();
    answers.remote_preview_start = () => started.promise;
    answers.remote_preview_stop = () => Promise.reject("The host is offline.");
    const start = useHostsStore.getState().startPreview("h1", 3000);
    await useHostsStore.getState().stopPreview("h1", 3000);
    started.reject("Nothing listens on port 3000 of the host.");
    await start;
    expect(called("remote_preview_stop")).toEqual([{ id: "t1" }]);
    expect(useHostsStore.getState().previews[key]).toMatchObject({ phase: "disconnected", tunnel: { id: "t1" }, error: "The host is offline." });
    answers.remote_preview_stop = async () => null;
    await useHostsStore.getState().stopPreview("h1", 3000);
    expect(useHostsStore.getState().previews).toEqual({});
  });

  it("a tunnel gone from the back end's list is disconnected; a late list never overwrites a newer one", async () => {
    answers.remote_preview_start = async () => tunnel("t1", 8080);
    await useHostsStore.getState().startPreview("h1", 8080);
    const first = deferred<RemotePreview[]>();
    const second = deferred<RemotePreview[]>();
    const lists = [first.promise, second.promise];
    answers.remote_previews = () => lists.shift()!;
    const older = useHostsStore.getState().refreshPreviews();
    const newer = useHostsStore.getState().refreshPreviews();
    second.resolve([]);
    await newer;
    first.resolve([tunnel("t1", 8080)]);
    await older;
    const slot = useHostsStore.getState().previews[previewKey("h1", 8080)];
    expect(slot.phase).toBe("disconnected");
    expect(slot.tunnel).toBeUndefined();
  });

  it("a failed start keeps the sentence; a failed list sets the list error until the next success", async () => {
    answers.remote_preview_start = () => Promise.reject("Nothing listens on port 9 of the host.");
    await useHostsStore.getState().startPreview("h1", 9);
    expect(useHostsStore.getState().previews[previewKey("h1", 9)]).toMatchObject({ phase: "failed", error: "Nothing listens on port 9 of the host." });
    answers.remote_previews = () => Promise.reject("The host is offline.");
    await useHostsStore.getState().refreshPreviews();
    expect(useHostsStore.getState().previewsError).toBe("The host is offline.");
    answers.remote_previews = async () => [];
    await useHostsStore.getState().refreshPreviews();
    expect(useHostsStore.getState().previewsError).toBeUndefined();
  });
});

describe("hosts", () => {
  it("a refused removal changes nothing; a removal drops the host's checkouts, probe and previews", async () => {
    useHostsStore.setState({
      hosts: [host("h1"), host("h2")],
      checkouts: [checkout("h1")],
      probes: { h1: { phase: "reachable", detail: null } },
      previews: { [previewKey("h1", 1)]: { hostId: "h1", port: 1, phase: "failed", error: null } },
    });
    answers.remote_host_remove = () => Promise.reject("Remove this host's projects first.");
    await expect(useHostsStore.getState().removeHost("h1")).rejects.toThrow("Remove this host's projects first.");
    expect(useHostsStore.getState().hosts.map((h) => h.id)).toEqual(["h1", "h2"]);
    answers.remote_host_remove = async () => true;
    await useHostsStore.getState().removeHost("h1");
    const state = useHostsStore.getState();
    expect(state).toMatchObject({ hostId: "h2", checkouts: [], probes: {}, previews: {} });
    expect(state.hosts.map((h) => h.id)).toEqual(["h2"]);
  });

  it("load keeps the selected host when it remains, else selects the first; a failure keeps the old data", async () => {
    answers.remote_hosts = async () => [host("h0"), host("h1")];
    answers.remote_checkouts = async () => [];
    await useHostsStore.getState().load();
    expect(useHostsStore.getState().hostId).toBe("h1");
    answers.remote_hosts = async () => [host("h3")];
    await useHostsStore.getState().load();
    expect(useHostsStore.getState().hostId).toBe("h3");
    answers.remote_hosts = () => Promise.reject("The registry could not be read.");
    await useHostsStore.getState().load();
    expect(useHostsStore.getState().hostList).toMatchObject({ phase: "error", error: "The registry could not be read." });
    expect(useHostsStore.getState().hosts.map((h) => h.id)).toEqual(["h3"]);
  });

  it("a probe answers reachable or offline with the failure's text", async () => {
    answers.remote_host_probe = () => Promise.reject("Host key verification failed.");
    await useHostsStore.getState().probe("h1");
    expect(useHostsStore.getState().probes.h1).toEqual({ phase: "offline", detail: "Host key verification failed." });
    answers.remote_host_probe = async () => null;
    await useHostsStore.getState().probe("h1");
    expect(useHostsStore.getState().probes.h1.phase).toBe("reachable");
  });

  it("at start only the hosts with projects that are not connected connect, and then read as connected", async () => {
    const connected = new Set<string>(["h3"]);
    answers.remote_hosts = async () => ["h1", "h2", "h3"].map((id) => host(id, { status: connected.has(id) ? "connected" : "offline" }));
    answers.remote_checkouts = async () => [checkout("h1"), checkout("h3", "c3")];
    answers.remote_host_probe = async (args) => {
      connected.add(args.id as string);
      return null;
    };
    await useHostsStore.getState().connectInUse();
    expect(called("remote_host_probe")).toEqual([{ id: "h1" }]);
    expect(useHostsStore.getState().hosts.map((h) => [h.id, h.status])).toEqual([["h1", "connected"], ["h2", "offline"], ["h3", "connected"]]);
  });

  it("a status read that started before the connection settled does not leave the host connecting", async () => {
    const early = deferred<RemoteHost[]>();
    let connected = false;
    answers.remote_hosts = () => (connected ? Promise.resolve([host("h1", { status: "connected" })]) : early.promise);
    answers.remote_host_probe = async () => {
      connected = true;
      return null;
    };
    const refresh = useHostsStore.getState().refreshHostStatus();
    const connect = useHostsStore.getState().connect("h1");
    await flush();
    early.resolve([host("h1", { status: "connecting" })]);
    await Promise.all([refresh, connect]);
    expect(useHostsStore.getState().hosts[0].status).toBe("connected");
  });

  it("a host just added connects, and a failed connection keeps the host with its status", async () => {
    answers.remote_host_save = async () => host("h9", { status: "offline" });
    answers.remote_host_probe = () => Promise.reject("ssh: connect to host box port 22: Connection refused");
    answers.remote_hosts = async () => [host("h1"), host("h9", { status: "offline", connectionDetail: "Connection refused" })];
    await useHostsStore.getState().addHost("Box", "box", true, "");
    await waitUntil(() => useHostsStore.getState().hosts.find((h) => h.id === "h9")?.connectionDetail === "Connection refused");
    expect(called("remote_host_probe")).toEqual([{ id: "h9" }]);
    expect(useHostsStore.getState().hosts.find((h) => h.id === "h9")?.status).toBe("offline");
  });
});

describe("remote tasks", () => {
  it.each([
    ["https://example.com/team/app.git?ref=main", "app"],
    ["git@example.com:team/app.git#readme", "app"],
    ["/srv/projects/site/", "site"],
    ["?", "Repository"],
  ])("names the clone of %s as %s", (url, name) => {
    expect(taskDisplayName({ kind: "clone", hostId: "h1", url, scopeId: null })).toBe(name);
  });

  it("one task per key while preparing; a checkout of an unknown host fails the task", async () => {
    const cloned = deferred<RemoteWorkspace>();
    answers.remote_project_clone = () => cloned.promise;
    useWorkspaceStore.setState({ refreshStructure: async () => {}, refreshAll: async () => {} });
    const request: RemoteTaskRequest = { kind: "clone", hostId: "h1", url: "https://example.com/app.git", scopeId: null };
    useRemoteTasksStore.getState().start(request);
    useRemoteTasksStore.getState().start(request);
    expect(useRemoteTasksStore.getState().tasks).toHaveLength(1);
    expect(called("remote_project_clone")).toHaveLength(1);
    cloned.resolve(checkout("h-gone"));
    await flush();
    expect(useRemoteTasksStore.getState().tasks[0]).toMatchObject({ status: "failed", error: HOST_GONE });
    answers.remote_project_clone = async () => checkout("h1");
    useRemoteTasksStore.getState().retry(useRemoteTasksStore.getState().tasks[0].id);
    await flush();
    expect(useRemoteTasksStore.getState().tasks).toEqual([]);
    expect(useHostsStore.getState().checkouts.map((c) => c.id)).toEqual(["c1"]);
  });
});

describe("shell traffic", () => {
  it("a paste of 100,000 characters goes in order in writes of at most 65,536 bytes", async () => {
    const writes: string[] = [];
    const input = new ShellInput(async (data) => void writes.push(data), () => {});
    const text = "é".repeat(40_000) + "a".repeat(60_000);
    input.write(text);
    for (let i = 0; i < 20; i += 1) await flush();
    expect(writes.length).toBeGreaterThan(1);
    expect(writes.join("")).toBe(text);
    for (const write of writes) expect(new TextEncoder().encode(write).length).toBeLessThanOrEqual(WRITE_LIMIT_BYTES);
    expect(nextWriteChunk("short")).toBe("short");
  });

  it("acknowledgements go one at a time and catch up to the highest sequence number", async () => {
    const sent: number[] = [];
    const first = deferred<void>();
    const acks = new ShellAcks(async (seq) => {
      sent.push(seq);
      if (seq === 1) await first.promise;
    }, () => {});
    acks.written(1);
    acks.written(2);
    acks.written(3);
    expect(sent).toEqual([1]);
    first.resolve();
    await flush();
    expect(sent).toEqual([1, 3]);
  });

  it("an exit other than 0 is a failure unless the person closed the shell", () => {
    expect(exitFailure(0, false)).toBeNull();
    expect(exitFailure(255, true)).toBeNull();
    expect(exitFailure(255, false)).toBe("The SSH transport exited with code 255. Check the terminal output before reconnecting.");
    expect(exitFailure(null, false)).toBe("The SSH transport ended. Check the terminal output before reconnecting.");
  });
});

describe("setup decisions", () => {
  const report = (extra: Partial<HostSetupReport>): HostSetupReport => ({ git: "ready", gh: "ready", manager: "apt", privilege: "sudo", result: "checked", ...extra });

  it("git ready with gh missing is ready; only missing or outdated tools install, git first", () => {
    expect(isReady(report({ gh: "missing" }))).toBe(true);
    expect(toolsToInstall(report({ git: "outdated", gh: "missing" }))).toEqual(["git", "gh"]);
    expect(toolsToInstall(report({ git: "unavailable" }))).toEqual([]);
    expect(canInstall(report({ privilege: "manual" }))).toBe(false);
    expect(canInstall(report({ manager: null }))).toBe(false);
  });

  it.each([
    ["apt", "apt-get update && apt-get install git gh"],
    ["dnf", "dnf install git gh"],
    ["yum", "yum install git gh"],
    ["pacman", "pacman -S --needed git gh"],
    ["zypper", "zypper install git gh"],
    ["apk", "apk update && apk add git gh"],
  ] as const)("the manual command for %s", (manager, command) => {
    expect(manualCommand(manager, ["git", "gh"])).toBe(command);
  });

  it.each([["80a", null], ["0", null], ["65536", null], [" 80", null], ["5173", 5173], ["65535", 65535]])(
    "the port field %j reads %j",
    (text, port) => expect(parsePort(text)).toBe(port),
  );
});
