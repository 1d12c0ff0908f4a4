import { describe, expect, it } from "vitest";
import { noteMatches } from "./NotesPanel";
import { matchesQuery } from "./SearchDialog";

describe("finding nodes and notes", () => {
  const entry = { name: "Reviewer", kind: "Agent", detail: "Check the login page" };
  it.each([
    ["review", true],
    ["  REVIEWER  ", true],
    ["agent check", true],
    ["login", true],
    ["shell", false],
    ["", true],
  ])("a node search for %j matches: %s", (query, want) => {
    expect(matchesQuery(entry, query)).toBe(want);
  });

  it.each([
    ["plan", true],
    ["ACCEPTANCE", true],
    ["missing", false],
  ])("a note search for %j matches: %s", (query, want) => {
    expect(noteMatches({ worktree: "/w", name: "Plan", body: "Acceptance criteria" }, query)).toBe(want);
  });
});
