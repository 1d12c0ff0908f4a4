// The change list in git's terms: conflicts, staged, unstaged and untracked sections, each entry
// with the kind and line counts of that side of the file.
import type { ChangeKind, ChangedFile, LineCounts } from "../ipc/types";
import { changesCopy } from "./changes-copy";

export type SectionId = "conflicts" | "staged" | "changes" | "untracked";

export type SectionEntry = {
  file: ChangedFile;
  kind: ChangeKind;
  lines: LineCounts | null;
};

export type ChangeSection = {
  id: SectionId;
  title: string;
  entries: SectionEntry[];
};

export const SECTION_IDS: readonly SectionId[] = ["conflicts", "staged", "changes", "untracked"];

const KIND_LETTERS: Record<ChangeKind, string> = {
  added: "A",
  modified: "M",
  deleted: "D",
  renamed: "R",
  copied: "C",
  typeChanged: "T",
  untracked: "U",
  conflicted: "!",
};

export type KindTone = "added" | "modified" | "removed";

const KIND_TONES: Record<ChangeKind, KindTone> = {
  added: "added",
  untracked: "added",
  copied: "added",
  deleted: "removed",
  conflicted: "removed",
  modified: "modified",
  renamed: "modified",
  typeChanged: "modified",
};

const TONE_CLASSES: Record<KindTone, string> = {
  added: "text-[var(--diff-added)]",
  modified: "text-[var(--diff-modified)]",
  removed: "text-[var(--diff-removed)]",
};

export const kindLetter = (kind: ChangeKind): string => KIND_LETTERS[kind];
export const kindTone = (kind: ChangeKind): KindTone => KIND_TONES[kind];
export const kindWord = (kind: ChangeKind): string => changesCopy.kindWords[kind];
export const toneClass = (tone: KindTone): string => TONE_CLASSES[tone];

/** The sections of a change list, in their fixed order; a section without entries is left out. */
export function buildSections(files: readonly ChangedFile[]): ChangeSection[] {
  const entries: Record<SectionId, SectionEntry[]> = { conflicts: [], staged: [], changes: [], untracked: [] };
  for (const file of files) {
    if (file.unstaged === "conflicted") {
      entries.conflicts.push({ file, kind: "conflicted", lines: file.unstagedLines });
      continue;
    }
    if (file.staged !== null) entries.staged.push({ file, kind: file.staged, lines: file.stagedLines });
    if (file.unstaged === "untracked") entries.untracked.push({ file, kind: "untracked", lines: file.unstagedLines });
    else if (file.unstaged !== null) entries.changes.push({ file, kind: file.unstaged, lines: file.unstagedLines });
  }
  return SECTION_IDS.filter((id) => entries[id].length > 0).map((id) => ({
    id,
    title: changesCopy.sections[id],
    entries: entries[id],
  }));
}

/** The files listed under "Staged changes". */
export const stagedCount = (files: readonly ChangedFile[]): number =>
  files.filter((file) => file.unstaged !== "conflicted" && file.staged !== null).length;

/** Entry count and the shown lines summed over every entry of every section. */
export function sectionTotals(sections: readonly ChangeSection[]): { files: number; added: number; removed: number } {
  let files = 0;
  let added = 0;
  let removed = 0;
  for (const section of sections) {
    for (const entry of section.entries) {
      files += 1;
      added += entry.lines?.added ?? 0;
      removed += entry.lines?.removed ?? 0;
    }
  }
  return { files, added, removed };
}

/** Lines added and removed over the staged and unstaged counts of every changed file. */
export function lineTotals(files: readonly ChangedFile[]): { added: number; removed: number } {
  let added = 0;
  let removed = 0;
  for (const file of files) {
    added += (file.stagedLines?.added ?? 0) + (file.unstagedLines?.added ?? 0);
    removed += (file.stagedLines?.removed ?? 0) + (file.unstagedLines?.removed ?? 0);
  }
  return { added, removed };
}

/** The last segment of a `/`-separated path. */
export function fileName(path: string): string {
  const slash = path.lastIndexOf("/");
  return slash < 0 ? path : path.slice(slash + 1);
}

/** Everything before the last `/`, or "" at the top. */
export function directoryOf(path: string): string {
  const slash = path.lastIndexOf("/");
  return slash < 0 ? "" : path.slice(0, slash);
}

/** The first section that lists a path, for a tab opened without a section. */
export function firstSectionOf(sections: readonly ChangeSection[], path: string): SectionId | null {
  return sections.find((section) => section.entries.some((entry) => entry.file.path === path))?.id ?? null;
}
