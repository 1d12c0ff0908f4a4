import { beforeEach, describe, expect, it, vi } from "vitest";

const invoke = vi.fn();
vi.mock("../ipc/bridge", () => ({ invoke: (...args: unknown[]) => invoke(...args), listen: vi.fn(), once: vi.fn(), emit: vi.fn(), emitTo: vi.fn() }));

async function freshStore() {
  vi.resetModules();
  return (await import("./sidebar-icon-store")).useSidebarIconStore;
}

const flushMicrotasks = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => invoke.mockReset());

describe("sidebar icon cache", () => {
  it("asks for uses together per kind in batches of 32, and caches ids the answer lacks as none", async () => {
    const store = await freshStore();
    invoke.mockImplementation(async (_cmd: string, args?: { ids: string[] }) =>
      Object.fromEntries((args?.ids ?? []).filter((id) => id === "p0").map((id) => [id, "UE5H"])),
    );
    for (let i = 0; i < 33; i++) store.getState().request("project", `p${i}`);
    store.getState().request("project", "p0");
    store.getState().request("host", "h1");
    await flushMicrotasks();
    const batches = invoke.mock.calls.map(([cmd, args]) => [cmd, args.kind, args.ids.length]);
    expect(batches).toEqual([
      ["sidebar_icons_get", "project", 32],
      ["sidebar_icons_get", "project", 1],
      ["sidebar_icons_get", "host", 1],
    ]);
    expect(store.getState().icons["project:p0"]).toBe("UE5H");
    expect(store.getState().icons["project:p32"]).toBeNull();
    expect(store.getState().icons["host:h1"]).toBeNull();
    store.getState().request("project", "p5");
    await flushMicrotasks();
    expect(invoke).toHaveBeenCalledTimes(3);
  });

  it("caches nothing after a failed batch, so the next use asks again", async () => {
    const store = await freshStore();
    invoke.mockRejectedValueOnce({ kind: "storage", message: "locked" });
    store.getState().request("project", "a");
    await flushMicrotasks();
    expect("project:a" in store.getState().icons).toBe(false);
    invoke.mockResolvedValueOnce({ a: "QUJD" });
    store.getState().request("project", "a");
    await flushMicrotasks();
    expect(store.getState().icons["project:a"]).toBe("QUJD");
  });

  it("skips ids cleared before the batch leaves, and caches what a save answered", async () => {
    const store = await freshStore();
    store.getState().request("project", "a");
    store.getState().clear("project", "a");
    await flushMicrotasks();
    expect(invoke).not.toHaveBeenCalled();
    invoke.mockResolvedValueOnce("U0FWRUQ=");
    expect(await store.getState().save("project", "a", "cmF3")).toBe("U0FWRUQ=");
    expect(invoke.mock.calls).toEqual([["sidebar_icon_save", { kind: "project", id: "a", data: "cmF3" }]]);
    expect(store.getState().icons["project:a"]).toBe("U0FWRUQ=");
  });
});
