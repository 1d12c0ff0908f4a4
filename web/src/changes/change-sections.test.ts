import { describe, expect, it } from "vitest";
import type { ChangedFile, ChangeKind } from "../ipc/types";
import { buildSections, kindLetter, kindTone, lineTotals, sectionTotals, stagedCount } from "./change-sections";
import { changesCopy } from "./changes-copy";

function file(path: string, staged: ChangeKind | null, unstaged: ChangeKind | null, lines: [number, number] | null = [1, 0]): ChangedFile {
  const counts = lines && { added: lines[0], removed: lines[1] };
  return { path, originalPath: null, staged, unstaged, stagedLines: staged ? counts : null, unstagedLines: unstaged ? counts : null };
}

const layout = (files: ChangedFile[]) => buildSections(files).map((s) => [s.id, s.entries.map((e) => `${kindLetter(e.kind)} ${e.file.path}`)]);

describe("sections of a change list", () => {
  it.each([
    { name: "nothing changed: no sections", files: [], want: [] },
    {
      name: "staged and further modified: listed under both, each with its own kind",
      files: [file("a.ts", "modified", "modified")],
      want: [["staged", ["M a.ts"]], ["changes", ["M a.ts"]]],
    },
    {
      name: "a conflict is listed only under conflicts",
      files: [file("c.ts", "modified", "conflicted"), file("b.ts", null, "deleted")],
      want: [["conflicts", ["! c.ts"]], ["changes", ["D b.ts"]]],
    },
    {
      name: "untracked files have their own section; the back end's order is kept",
      files: [file("z.txt", null, "untracked"), file("new.ts", "added", null), file("a.txt", null, "untracked")],
      want: [["staged", ["A new.ts"]], ["untracked", ["U z.txt", "U a.txt"]]],
    },
  ])("$name", ({ files, want }) => {
    expect(layout(files)).toEqual(want);
  });

  it("takes each section's own line counts and titles", () => {
    const both: ChangedFile = { ...file("a.ts", "modified", "modified"), stagedLines: { added: 2, removed: 1 }, unstagedLines: { added: 5, removed: 0 } };
    const sections = buildSections([both, file("bin.png", null, "untracked", null)]);
    expect(sections.map((s) => [s.title, s.entries.map((e) => e.lines)])).toEqual([
      ["Staged changes", [{ added: 2, removed: 1 }]],
      ["Changes", [{ added: 5, removed: 0 }]],
      ["Untracked files", [null]],
    ]);
    expect(sectionTotals(sections)).toEqual({ files: 3, added: 7, removed: 1 });
    expect(lineTotals([both])).toEqual({ added: 7, removed: 1 });
    expect(stagedCount([both, file("c.ts", "modified", "conflicted"), file("u", null, "untracked")])).toBe(1);
  });

  it.each([
    ["added", "A", "added"],
    ["untracked", "U", "added"],
    ["copied", "C", "added"],
    ["deleted", "D", "removed"],
    ["conflicted", "!", "removed"],
    ["modified", "M", "modified"],
    ["renamed", "R", "modified"],
    ["typeChanged", "T", "modified"],
  ] as const)("%s reads %s in the %s colour", (kind, letter, tone) => {
    expect([kindLetter(kind), kindTone(kind)]).toEqual([letter, tone]);
  });
});

describe("a row's line counts in its tooltip", () => {
  it.each([
    [1, 1, "1 line added, 1 line removed"],
    [2, 0, "2 lines added, 0 lines removed"],
    [0, 12, "0 lines added, 12 lines removed"],
  ])("+%i −%i reads %j", (added, removed, expected) => {
    expect(changesCopy.row.lines(added, removed)).toBe(expected);
  });
});
