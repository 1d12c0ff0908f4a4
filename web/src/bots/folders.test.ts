// The bots screens' folders import one another only as README.md says: shared/ none of them, each
// family only the siblings listed below.
import { describe, expect, it } from "vitest";

const SOURCES = import.meta.glob<string>("./*/**/*.{ts,tsx}", { query: "?raw", import: "default", eager: true });

const SIBLINGS: Record<string, string[]> = {
  shared: [],
  page: ["shared", "conversation", "activity", "details", "connections", "catalog"],
  conversation: ["shared", "page", "activity", "details"],
  activity: ["shared", "page", "conversation", "connections"],
  details: ["shared", "page", "conversation", "activity", "connections"],
  connections: ["shared", "catalog", "activity"],
  catalog: ["shared", "connections"],
};

const SPECIFIER = /(?:\bfrom|\bimport|vi\.mock)\s*\(?\s*["'](\.{1,2}\/[^"']+)["']/g;

/** The sibling folders a file at `./<folder>/...` imports; paths leaving the bots folder are not counted. */
function siblingImports(path: string, text: string): string[] {
  const dir = path.split("/").slice(1, -1);
  const found = new Set<string>();
  for (const [, specifier] of text.matchAll(SPECIFIER)) {
    const parts = [...dir];
    let outside = false;
    for (const part of specifier.split("/")) {
      if (part === ".." && parts.length === 0) outside = true;
      else if (part === "..") parts.pop();
      else if (part !== ".") parts.push(part);
    }
    if (!outside && parts.length > 0 && parts[0] !== dir[0]) found.add(parts[0]);
  }
  return [...found].sort();
}

describe("bots folders", () => {
  it("import only the siblings the readme lists", () => {
    expect(Object.keys(SOURCES).length).toBeGreaterThan(100);
    const unlisted = Object.entries(SOURCES).flatMap(([path, text]) => {
      const folder = path.split("/")[1];
      const allowed = SIBLINGS[folder];
      if (allowed === undefined) return [`${path}: folder not in the readme`];
      return siblingImports(path, text)
        .filter((sibling) => !allowed.includes(sibling))
        .map((sibling) => `${path} imports ${sibling}/`);
    });
    expect(unlisted).toEqual([]);
  });

  it("catch a planted import of a sibling, in every form, and only that", () => {
    const planted = [
      'import { useBotsStore } from "../page/bots-store";',
      'export { x } from "../details/BotDetails";',
      'const lazy = import("../activity/ActivityPanel");',
      'import "../connections/side-effect";',
      'import { botsApi } from "./bots-api";',
      'import { setInvoke } from "../../bindings/runtime";',
      'import { dialog } from "../../workspace/dialogs/dialog-frame";',
    ].join("\n");
    expect(siblingImports("./shared/bots-api.ts", planted)).toEqual(["activity", "connections", "details", "page"]);
    expect(siblingImports("./shared/inner/x.ts", 'import { a } from "../../page/a";\nimport { b } from "../b";')).toEqual(["page"]);
  });
});
