import { beforeEach, describe, expect, it, vi } from "vitest";

const invoke = vi.fn();
vi.mock("./bridge", () => ({ invoke: (...args: unknown[]) => invoke(...args), listen: vi.fn() }));

const { answerSave, saveRequestOf } = await import("./save-dialog");

describe("the save dialog a page draws", () => {
  beforeEach(() => invoke.mockReset());

  it("reads the id and the suggested file name of a request", () => {
    expect(saveRequestOf({ id: 3, options: { defaultPath: "report.json", filters: [] } })).toEqual({ id: 3, defaultName: "report.json" });
    expect(saveRequestOf({ id: 4, options: { defaultPath: "/tmp/out/report.json" } })).toEqual({ id: 4, defaultName: "report.json" });
    expect(saveRequestOf({ id: 5, options: {} })).toEqual({ id: 5, defaultName: "" });
    for (const payload of [null, {}, { id: "3" }]) expect(saveRequestOf(payload)).toBeNull();
  });

  it("answers the program and says so when its answer is unknown", async () => {
    invoke.mockResolvedValueOnce("exists").mockResolvedValueOnce("chosen").mockResolvedValueOnce({});
    await expect(answerSave(2, "/home/me/r.json")).resolves.toBe("exists");
    await expect(answerSave(2, "/home/me/r.json", true)).resolves.toBe("chosen");
    expect(invoke).toHaveBeenLastCalledWith("plugin:dialog|save_answer", { id: 2, path: "/home/me/r.json", replace: true });
    await expect(answerSave(2, null)).rejects.toThrow("The save dialog answered {}.");
  });
});
