import { describe, expect, it } from "vitest";
import { isImagePath, languageOfPath } from "./language";
import { loadMode } from "./language-modes";

describe("languageOfPath", () => {
  it.each([
    ["Dockerfile", "dockerfile"],
    ["docker/Dockerfile.dev", "dockerfile"],
    ["Containerfile", "dockerfile"],
    ["Dockerfile.", null],
    ["GNUmakefile", "makefile"],
    ["rules.mk", "makefile"],
    [".env", "dotenv"],
    [".env.local", "dotenv"],
    ["prod.env", "dotenv"],
    [".env.", null],
    [".gitignore", null],
    [".zshrc", "bash"],
    ["Gemfile", "ruby"],
    ["tsconfig.json", "jsonc"],
    ["tsconfig.build.json", "jsonc"],
    ["tsconfig..json", "json"],
    ["tsconfig.json5", null],
    [".VSCode/settings.json", "jsonc"],
    ["src/.vscode/deep/settings.json", "json"],
    ["resources/views/home.blade.php", "blade"],
    ["index.php", "php"],
    ["a/b.C", "c"],
    ["x.h++", "cpp"],
    ["App.tsx", "tsx"],
    ["main.MTS", "typescript"],
    ["icon.svg", "xml"],
    ["README", null],
    ["notes.txt", null],
  ])("%s -> %s", (path, language) => {
    expect(languageOfPath(path)).toBe(language);
  });
});

describe("isImagePath", () => {
  it.each([
    ["logo.PNG", true],
    ["a/b.jpeg", true],
    ["favicon.ico", true],
    ["icon.svg", false],
    ["png", false],
    ["dir.png/readme", false],
  ])("%s -> %s", (path, image) => {
    expect(isImagePath(path)).toBe(image);
  });
});

describe("loadMode", () => {
  it("shares one load per language and forgets a failed one", async () => {
    let calls = 0;
    let fail = true;
    const loaders = {
      toml: async () => {
        calls += 1;
        if (fail) throw new Error("offline");
        return [];
      },
    } as unknown as Parameters<typeof loadMode>[1];
    await expect(loadMode("toml", loaders)).rejects.toThrow("offline");
    fail = false;
    const [first, second] = await Promise.all([loadMode("toml", loaders), loadMode("toml", loaders)]);
    expect(first).toBe(second);
    expect(calls).toBe(2);
  });
});
