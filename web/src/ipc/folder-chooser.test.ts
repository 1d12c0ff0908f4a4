import { beforeEach, describe, expect, it, vi } from "vitest";

const invoke = vi.fn();
vi.mock("./bridge", () => ({ invoke: (...args: unknown[]) => invoke(...args) }));

const { chooseFolder, providePageChooser } = await import("./folder-chooser");

describe("chooseFolder", () => {
  beforeEach(() => {
    invoke.mockReset();
    providePageChooser(null);
  });

  it("asks the window layer for one folder and takes its answer", async () => {
    invoke.mockResolvedValueOnce("/home/me/code").mockResolvedValueOnce(["/srv/a"]).mockResolvedValueOnce(null);
    await expect(chooseFolder("Choose a project folder")).resolves.toBe("/home/me/code");
    await expect(chooseFolder("Choose a project folder")).resolves.toBe("/srv/a");
    await expect(chooseFolder("Choose a project folder")).resolves.toBeNull();
    expect(invoke).toHaveBeenCalledWith("plugin:dialog|open", { options: { directory: true, multiple: false, title: "Choose a project folder" } });
  });

  it("hands the choice to the page's chooser when the window layer says so", async () => {
    invoke.mockResolvedValue({ chooser: "page" });
    await expect(chooseFolder("Choose a project folder")).rejects.toThrow("This page cannot show its folder chooser.");
    const pageChooser = vi.fn().mockResolvedValue("/home/me/picked");
    providePageChooser(pageChooser);
    await expect(chooseFolder("Choose a project folder")).resolves.toBe("/home/me/picked");
    expect(pageChooser).toHaveBeenCalledOnce();
  });

  it("says so when the answer holds no folder, instead of closing silently", async () => {
    for (const answer of [{}, [], 7]) {
      invoke.mockResolvedValueOnce(answer);
      await expect(chooseFolder("Choose a project folder")).rejects.toThrow("The folder chooser closed without giving a folder.");
    }
  });
});
