import { describe, expect, it } from "vitest";
import type { TriggerConfig, TriggerSource } from "../../bindings/commands";
import {
  canSave,
  changeKind,
  emptyConfig,
  initialKind,
  insertSkill,
  matchingSkills,
  normalise,
  openedInstructions,
  skillLinks,
  skillProblem,
  sourceLabels,
  suggestionToken,
  toggleEvent,
} from "./trigger-rules";

const hook: TriggerSource = { id: "src-generic-0001", label: "Direct webhook", kind: "generic", active: true };
const repo: TriggerSource = { id: "src-events-0002", label: "acme/api", kind: "githubEvents", active: true };
const config = (over: Partial<TriggerConfig>): TriggerConfig => ({ ...emptyConfig(), ...over });

describe("trigger form rules", () => {
  it("keeps the branch but not the pull-request fields for a failed workflow alone", () => {
    let c = config({ sourceId: repo.id, name: "n", instructions: "i" });
    c = toggleEvent(c, "github.pull_request.opened");
    c = { ...c, targetBranch: " main ", label: "needs-review", ignoreDrafts: true, allowPublish: true, checkProfile: "unit" };
    c = toggleEvent(c, "github.workflow_run.failed");
    expect(c.events).toEqual(["github.pull_request.opened", "github.workflow_run.failed"]);
    expect(c).toMatchObject({ targetBranch: " main ", label: null, ignoreDrafts: false, allowPublish: false, checkProfile: null });
    c = toggleEvent({ ...c, label: "x" }, "github.pull_request.opened");
    expect(normalise(c)).toMatchObject({ events: ["github.workflow_run.failed"], targetBranch: "main", label: null, ignoreDrafts: false, allowPublish: false });
  });

  it("resets to the kind's only source with its single event", () => {
    const sources = [hook, repo];
    const c = changeKind(config({ sourceId: repo.id, events: ["github.workflow_run.failed"], targetBranch: "main" }), "generic", sources);
    expect(c).toMatchObject({ sourceId: hook.id, events: ["webhook.received"], targetBranch: null });
    expect(changeKind(c, "generic", sources)).toBe(c);
    expect(initialKind(emptyConfig(), [repo])).toBe("githubEvents");
    expect(initialKind(emptyConfig(), sources)).toBeNull();
    expect(initialKind(config({ events: ["webhook.received"] }), [])).toBe("generic");
  });

  it("names alike sources by their ID endings", () => {
    const a = { ...hook, id: "aaaa-12345678" };
    const b = { ...hook, id: "bbbb-87654321", active: false };
    const c = { ...hook, id: "cccc-87654321" };
    const labels = sourceLabels([a, b, c, repo]);
    expect([...labels.values()]).toEqual([
      "Direct webhook · …12345678",
      "Direct webhook · …bbbb-87654321 · Source paused",
      "Direct webhook · …cccc-87654321",
      "acme/api",
    ]);
  });

  it("links an older trigger's skill into its instructions and saves skill as null", () => {
    const old = config({ instructions: "Review it.", skill: "code-review" });
    expect(openedInstructions(old)).toBe("Review it.\n\nskill://code-review");
    expect(openedInstructions({ ...old, instructions: "Use (skill://code-review)." })).toBe("Use (skill://code-review).");
    expect(normalise({ ...old, instructions: openedInstructions(old) }).skill).toBeNull();
  });

  const skills = { names: ["a", "b", "c", "d", "e"] };
  it.each([
    ["Use [skill://a], skil://b.", null],
    ["skill://a skill://b skill://c skill://d skill://e", "Use up to four skills in these instructions."],
    ["skill://A", "Complete the skill link or remove it from these instructions."],
    ["skill://", "Complete the skill link or remove it from these instructions."],
    ["skill://zz", "Enable zz on this bot or remove its link."],
  ])("skill links in %j", (instructions, problem) => {
    expect(skillProblem(instructions, skills)).toBe(problem);
  });

  it("collects links without duplicates and reports loading skills", () => {
    expect(skillLinks("(skill://a) skill://a! skil://b")).toEqual(["a", "b"]);
    expect(skillProblem("skill://a", "loading")).toBe("Loading skills…");
    expect(skillProblem("no links", "failed")).toBeNull();
  });

  it("suggests skills for /rev and inserts the link", () => {
    const enabled = [
      { name: "code-review", description: "Reviews code" },
      { name: "triage", description: "Sorts revisions" },
      { name: "deploy", description: "Ships" },
    ];
    const text = "Please /rev";
    expect(suggestionToken(text, text.length)).toEqual({ start: 7, typed: "rev" });
    expect(matchingSkills(enabled, "rev").map((s) => s.name)).toEqual(["code-review", "triage"]);
    expect(insertSkill(text, text.length, "code-review")).toEqual({ text: "Please skill://code-review ", caret: 27 });
    expect(insertSkill("x /co, then", 5, "code-review")).toEqual({ text: "x skill://code-review, then", caret: 21 });
    expect(suggestionToken("a/b", 2)).toBeNull();
    expect(suggestionToken("/abc/def", 4)).toBeNull();
  });

  it("saves only a complete configuration", () => {
    const ok = config({ name: "n", instructions: "i", sourceId: hook.id, events: ["webhook.received"] });
    const sources = [hook, repo];
    expect(canSave(ok, sources, { names: [] })).toBe(true);
    expect(canSave({ ...ok, name: " " }, sources, { names: [] })).toBe(false);
    expect(canSave({ ...ok, events: ["github.workflow_run.failed"] }, sources, { names: [] })).toBe(false);
    expect(canSave({ ...ok, name: "é".repeat(33) }, sources, { names: [] })).toBe(false);
    expect(canSave({ ...ok, webhookPayload: { filters: [{ path: "bad", op: "exists", value: null }], contextPaths: [] } }, sources, { names: [] })).toBe(false);
    expect(canSave({ ...ok, instructions: "skill://a skill://b skill://c skill://d skill://e" }, sources, skills)).toBe(false);
  });
});
