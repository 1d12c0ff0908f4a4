import { afterEach, describe, expect, it, vi } from "vitest";

const invoke = vi.fn();
const listen = vi.fn();
vi.mock("./bridge", () => ({
  invoke: (...args: unknown[]) => invoke(...args),
  listen: (...args: unknown[]) => listen(...args),
  once: vi.fn(),
  emit: (event: string, payload: unknown) => invoke("plugin:event|emit", { event, payload }),
  emitTo: (target: unknown, event: string, payload: unknown) => invoke("plugin:event|emit_to", { target, event, payload }),
}));

const { commands, appEvents, toResult, unwrapResult, IpcRequestError, Channel } = await import("./ipc-result");
const { errorMessage } = await import("./error-message");
const { unwrapRemoteResult } = await import("./remote-result");
const { eventKey } = await import("./events");
const { eventNames } = await import("../bindings/events");

afterEach(() => vi.clearAllMocks());

describe("wrapped results", () => {
  it("wraps success and a command's rejection, and unwraps the rejection as IpcRequestError", async () => {
    invoke.mockResolvedValueOnce({ path: "/h/config.json" });
    expect(await commands.getConfig()).toEqual({ status: "ok", data: { path: "/h/config.json" } });

    const failure = { kind: "storage", message: "could not access the config file /h: denied" };
    invoke.mockRejectedValueOnce(failure);
    const result = await commands.getConfig();
    expect(result).toEqual({ status: "error", error: failure });

    const thrown = await unwrapResult(result).catch((e: unknown) => e);
    expect(thrown).toBeInstanceOf(IpcRequestError);
    expect(thrown).toBeInstanceOf(Error);
    expect(thrown).toMatchObject({ name: "IpcRequestError", kind: "storage", message: failure.message });
  });

  it("throws a failure of the bridge itself on unchanged", async () => {
    const lost = new Error("The connection to Vesk was lost.");
    await expect(toResult(Promise.reject(lost))).rejects.toBe(lost);
  });

  it("unwraps remote results into errors carrying the bare message", async () => {
    await expect(unwrapRemoteResult({ status: "error", error: "host unreachable" })).rejects.toThrow("host unreachable");
    expect(await unwrapRemoteResult({ status: "ok", data: 3 })).toBe(3);
  });

  it.each([
    ["a plain string", "boom", "boom"],
    ["an error object", new Error("broken"), "broken"],
    ["a number", 42, "42"],
  ])("errorMessage of %s", (_name, value, text) => {
    expect(errorMessage(value)).toBe(text);
  });
});

describe("commands", () => {
  it("sends exactly the declared argument keys, an empty object without arguments", async () => {
    invoke.mockResolvedValue(null);
    await commands.listShells();
    await commands.updateConfig({ terminal: null } as never);
    expect(invoke.mock.calls).toEqual([
      ["list_shells", {}],
      ["update_config", { config: { terminal: null } }],
    ]);
  });

  it("returns raw commands' calls unwrapped", async () => {
    invoke.mockResolvedValueOnce({ name: "vesk-ide", version: "0.9.16" });
    expect(await commands.appInfo()).toEqual({ name: "vesk-ide", version: "0.9.16" });
  });
});

describe("events", () => {
  it("keys events by lower camelCase and binds to a window", async () => {
    expect(eventKey("chat-gpt-auth-changed")).toBe("chatGptAuthChanged");
    expect(Object.keys(appEvents)).toHaveLength(28);
    for (const key of Object.keys(appEvents)) expect(key).toMatch(/^[a-z][A-Za-z]*$/);
    // The generated list keys each event the way the page derives keys from names.
    for (const [key, name] of Object.entries(eventNames)) expect(key).toBe(eventKey(name));

    const handler = () => {};
    listen.mockResolvedValue(() => {});
    await appEvents.configChanged.listen(handler);
    await appEvents.configChanged({ label: "main" }).listen(handler);
    expect(listen.mock.calls).toEqual([
      ["config-changed", handler],
      ["config-changed", handler, { kind: "AnyLabel", label: "main" }],
    ]);

    invoke.mockResolvedValue(null);
    await appEvents.teamChanged({ label: "browser-page-7" }).emit(null);
    expect(invoke).toHaveBeenCalledWith("plugin:event|emit_to", {
      target: { kind: "AnyLabel", label: "browser-page-7" },
      event: "team-changed",
      payload: null,
    });
  });
});

describe("channels", () => {
  it("hands messages over in index order and lets an early end marker wait for the gap", () => {
    const seen: string[] = [];
    const channel = new Channel<string>((m) => seen.push(m));
    const unregister = vi.fn();
    channel.attach({ unregister });
    channel.deliver(0, "a");
    channel.deliver(2, "c");
    channel.end(3);
    expect(seen).toEqual(["a"]);
    expect(channel.isClosed).toBe(false);
    channel.deliver(1, "b");
    expect(seen).toEqual(["a", "b", "c"]);
    expect(channel.isClosed).toBe(true);
    expect(unregister).toHaveBeenCalledWith(channel.id);
    channel.deliver(3, "late");
    expect(seen).toHaveLength(3);
    expect(JSON.stringify({ onOutput: channel })).toBe(`{"onOutput":"__CHANNEL__:${channel.id}"}`);
  });

  it("keeps delivering after a handler throws", async () => {
    vi.useFakeTimers();
    const seen: number[] = [];
    const channel = new Channel<number>((m) => {
      seen.push(m);
      if (m === 0) throw new Error("handler failed");
    });
    channel.deliver(0, 0);
    channel.deliver(1, 1);
    expect(seen).toEqual([0, 1]);
    expect(() => vi.runAllTimers()).toThrow("handler failed");
    vi.useRealTimers();
  });
});
