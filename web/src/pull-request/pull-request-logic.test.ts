import { describe, expect, it } from "vitest";
import type { PullRequest, PullRequestCheck, PullRequestForm } from "../bindings/commands";
import { failingChecksPrompt, hasLog, orderChecks } from "./checks";
import { conversationOrder, isLongText } from "./conversation";
import { baseChoices, baseProblem, canSubmit, EMPTY_DRAFT, statusLine, submitLabel, type CreationDraft } from "./creation-form";
import { parsePatch } from "./patch-rows";
import { actionButtons, badgeOf, checksFact, formFailureText, mergeStateLine, offeredMethods, readFailureDetail } from "./pull-request-view";
import { createRemoteFailureText, isValidAccountName, isValidRepoName } from "./remote-names";

const check = (name: string, state: PullRequestCheck["state"], detailsUrl: string | null = null): PullRequestCheck => ({ name, state, detailsUrl });
const pr = (change: Partial<PullRequest> = {}): PullRequest => ({
  number: 7,
  title: "Add the feature",
  url: "https://github.com/o/r/pull/7",
  state: "open",
  isDraft: false,
  review: null,
  headBranch: "feature",
  headSha: "a".repeat(40),
  baseBranch: "main",
  mergeState: "clean",
  autoMerge: false,
  checks: [],
  ...change,
});

describe("the pull request view", () => {
  it.each([
    [{ state: "merged" }, "Merged", "added"],
    [{ state: "closed", isDraft: true }, "Closed", "removed"],
    [{ isDraft: true }, "Draft", "muted"],
    [{}, "Open", "added"],
  ] as const)("badge of %j is %s", (change, text, tone) => {
    expect(badgeOf(pr(change))).toEqual({ text, tone });
  });

  it.each([
    ["a draft offers only Ready for review (and Close when full)", { isDraft: true }, ["markReady"], ["markReady", "close"]],
    ["unstable offers merge now and auto-merge", { mergeState: "unstable" }, ["mergeNow"], ["mergeNow", "autoMerge", "markDraft", "close"]],
    ["blocked offers auto-merge only", { mergeState: "blocked" }, ["mergeNow!"], ["mergeNow!", "autoMerge", "markDraft", "close"]],
    ["conflicting offers neither", { mergeState: "conflicting" }, ["mergeNow!"], ["mergeNow!", "markDraft", "close"]],
    ["auto-merge already on is not offered again", { mergeState: "blocked", autoMerge: true }, ["mergeNow!"], ["mergeNow!", "markDraft", "close"]],
    ["closed offers reopen", { state: "closed" }, ["reopen"], ["reopen"]],
    ["merged offers nothing", { state: "merged" }, [], []],
  ] as const)("actions: %s", (_name, change, compact, full) => {
    const ids = (buttons: ReturnType<typeof actionButtons>) => buttons.map((b) => (b.disabled ? `${b.id}!` : b.id));
    expect(ids(actionButtons(pr(change), false))).toEqual(compact);
    expect(ids(actionButtons(pr(change), true))).toEqual(full);
  });

  it.each([
    [{ mergeState: "clean" }, { text: "Ready to merge into main", tone: "muted" }],
    [{ mergeState: "blocked" }, { text: "Merging into main is blocked: requirements are unmet or the branch needs an update.", tone: "removed" }],
    [{ mergeState: "conflicting" }, { text: "Has conflicts with main", tone: "removed" }],
    [{ mergeState: "unstable" }, { text: "Merging into main: checks are failing or still running", tone: "muted" }],
    [{ mergeState: "unknown" }, { text: "Merging into main", tone: "muted" }],
    [{ isDraft: true }, null],
    [{ state: "merged" }, null],
  ] as const)("merge-state line of %j", (change, line) => {
    expect(mergeStateLine(pr(change))).toEqual(line);
  });

  it.each([
    [[], "None", "muted"],
    [[check("a", "passed"), check("b", "skipped")], "1 passed · 0 failed · 0 pending", "added"],
    [[check("a", "passed"), check("b", "pending")], "1 passed · 0 failed · 1 pending", "muted"],
    [[check("a", "failed"), check("b", "pending"), check("c", "skipped")], "0 passed · 1 failed · 1 pending", "removed"],
  ] as const)("checks fact of %j", (checks, text, tone) => {
    expect(checksFact(pr({ checks: [...checks] }))).toEqual({ text, tone });
  });

  it.each([
    ["ghNotInstalled", "Install the GitHub CLI (gh) to see pull requests here."],
    ["ghNotLoggedIn", "Run gh auth login in a terminal, then refresh."],
    ["ghNoRemote", "This repository has no GitHub remote."],
    ["pullRequest", "gh failed: boom"],
    ["internal", "Something went wrong while reading the pull request."],
  ] as const)("read failure %s", (kind, detail) => {
    expect(readFailureDetail(kind, "gh failed: boom")).toBe(detail);
  });

  it.each([
    ["noDifference", "create", "This branch has no commits beyond its base."],
    ["pullRequestExists", "create", "This branch already has a pull request. Refresh to see it."],
    ["ghNotLoggedIn", "draft", "Run gh auth login in a terminal, then try again."],
    ["git", "create", "Could not create the pull request: no"],
    ["internal", "draft", "Could not generate the text: no"],
  ] as const)("form failure %s while %s", (kind, what, text) => {
    expect(formFailureText(kind, "no", what)).toBe(text);
  });

  it("offers squash alone when the methods could not be read", () => {
    expect(offeredMethods("failed")).toEqual(["squash"]);
    expect(offeredMethods(["merge", "rebase"])).toEqual(["merge", "rebase"]);
    expect(offeredMethods(null)).toEqual([]);
  });
});

describe("the creation form", () => {
  const form = (change: Partial<PullRequestForm> = {}): PullRequestForm => ({
    headBranch: "feature", remote: "origin", bases: ["main", "develop"], defaultBase: "main", needsPush: false, suggestedTitle: "Add it", ...change,
  });
  const draft = (change: Partial<CreationDraft> = {}): CreationDraft => ({ ...EMPTY_DRAFT, ...change });

  it.each([
    ["the default base", form(), draft(), true, null],
    ["a blank title", form(), draft({ title: "  " }), false, null],
    ["the head as base with others", form({ bases: ["main", "feature"] }), draft({ base: "feature" }), false, "Pick a base other than this branch."],
    ["the head as the only branch", form({ bases: ["feature"], defaultBase: "feature" }), draft(),
      false, "feature is the only branch on the remote. Create a branch from it to open a pull request."],
    ["an empty base", form({ bases: [], defaultBase: "" }), draft(), false, null],
  ] as const)("%s", (_name, f, d, submittable, problem) => {
    expect(canSubmit(f, d, false)).toBe(submittable);
    expect(baseProblem(f, d.base ?? f.defaultBase)).toBe(problem);
  });

  it("never submits while busy", () => {
    expect(canSubmit(form(), draft(), true)).toBe(false);
  });

  it("puts a chosen base the remote lacks first", () => {
    expect(baseChoices(form(), "release")).toEqual(["release", "main", "develop"]);
    expect(baseChoices(form(), "develop")).toEqual(["main", "develop"]);
  });

  it.each([
    [false, null, false, null],
    [true, null, false, "feature is pushed to origin first."],
    [true, "Drafted with Codex. Review it before creating.", false, "Drafted with Codex. Review it before creating."],
    [true, "Drafted with Codex. Review it before creating.", true, "Generating a title and description…"],
  ] as const)("status line with needsPush %s, notice %s, drafting %s", (needsPush, notice, drafting, line) => {
    expect(statusLine(form({ needsPush }), drafting, notice)).toBe(line);
  });

  it("labels the submit button by push and progress", () => {
    expect(submitLabel(form(), false)).toBe("Create pull request");
    expect(submitLabel(form({ needsPush: true }), false)).toBe("Push and create");
    expect(submitLabel(form({ needsPush: true }), true)).toBe("Creating…");
  });
});

describe("checks", () => {
  it("orders failed, pending, passed, skipped, then by name", () => {
    const ordered = orderChecks([check("b", "failed"), check("s", "skipped"), check("p", "passed"), check("w", "pending"), check("a", "failed")]);
    expect(ordered.map((c) => c.name)).toEqual(["a", "b", "w", "p", "s"]);
  });

  it.each([
    ["https://github.com/o/r/actions/runs/12/job/34", true],
    ["https://github.com/o/r/actions/runs/12/job/34?pr=7", true],
    ["https://ghe.example/o/r/actions/runs/1/job/2", true],
    ["http://github.com/o/r/actions/runs/12/job/34", false],
    ["https:///actions/runs/12/job/34", false],
    ["https://github.com/o/r/actions/runs/12", false],
    ["https://github.com/o/r/actions/runs/x/job/34", false],
    ["https://ci.example/builds/9", false],
    [null, false],
  ] as const)("%s has a log: %s", (detailsUrl, log) => {
    expect(hasLog({ detailsUrl })).toBe(log);
  });

  it("writes the failing checks prompt", () => {
    const prompt = failingChecksPrompt(pr({
      checks: [check("ci / test", "failed", "https://github.com/o/r/actions/runs/1/job/2"), check("lint", "failed"), check("build", "passed")],
    }));
    expect(prompt).toBe(
      [
        'Pull request #7 "Add the feature" (branch feature) has failing checks. Find out why they fail and fix the code.',
        "Rules:\n- Work only in this worktree.\n- Do not bypass hooks (no --no-verify) and do not turn checks off.\n- Do not commit, push or open a pull request. Fix the files, then say what you changed.",
        "The log of a failing GitHub Actions job can be read with `gh run view --job <job id> --log-failed`, where the job id is the number after /job/ in the link.",
        "Failing checks:\n- ci / test: https://github.com/o/r/actions/runs/1/job/2\n- lint",
      ].join("\n\n"),
    );
  });
});

describe("the conversation", () => {
  const comment = (id: string, createdAt: string) => ({ id, author: "ann", body: id, createdAt, url: "" });
  const review = (body: string, submittedAt: string) => ({ author: "bob", verdict: "approved" as const, body, submittedAt });

  it("merges by time, comments first at equal times, unreadable times first", () => {
    const items = conversationOrder(
      [comment("c2", "2026-01-01T10:00:00Z"), comment("c1", "2026-01-01T09:00:00.900Z"), comment("bad", "yesterday")],
      [review("r1", "2026-01-01T09:00:00Z"), review("r2", "2026-01-01T08:00:00Z")],
    );
    expect(items.map((i) => (i.kind === "comment" ? i.comment.id : i.review.body))).toEqual(["bad", "r2", "c1", "r1", "c2"]);
  });

  it.each([
    ["x".repeat(320), false],
    ["x".repeat(321), true],
    // Characters, not UTF-16 units: 320 emoji are 640 units and still short.
    ["\u{1F600}".repeat(320), false],
    ["\u{1F600}".repeat(321), true],
    [Array(8).fill("l").join("\n"), false],
    [Array(9).fill("l").join("\n"), true],
    // The Markdown reader ends a line at CR and CRLF as at LF.
    [Array(9).fill("l").join("\r"), true],
    [Array(8).fill("l").join("\r\n"), false],
    [Array(9).fill("l").join("\r\n"), true],
  ])("clamps %#", (body, long) => {
    expect(isLongText(body)).toBe(long);
  });
});

describe("patch rows", () => {
  it.each([
    {
      name: "numbers from the hunk header, without and with counts",
      patch: "@@ -10 +12,3 @@ fn main\n ctx\n-old\n+new\n+more\n",
      rows: [
        { kind: "hunk", text: "@@ -10 +12,3 @@ fn main" },
        { kind: "context", oldLine: 10, newLine: 12, text: "ctx" },
        { kind: "del", oldLine: 11, text: "old" },
        { kind: "add", newLine: 13, text: "new" },
        { kind: "add", newLine: 14, text: "more" },
      ],
    },
    {
      name: "a first line that is no hunk and a backslash line are notes",
      patch: "Binary files differ\n@@ -1,2 +1,2 @@\n-a\n\\ No newline at end of file\n+b\n c",
      rows: [
        { kind: "note", text: "Binary files differ" },
        { kind: "hunk", text: "@@ -1,2 +1,2 @@" },
        { kind: "del", oldLine: 1, text: "a" },
        { kind: "note", text: "\\ No newline at end of file" },
        { kind: "add", newLine: 1, text: "b" },
        { kind: "context", oldLine: 2, newLine: 2, text: "c" },
      ],
    },
    {
      name: "a second hunk restarts the numbers; an empty context line stays a row",
      patch: "@@ -1 +1 @@\n x\n@@ -40,2 +41,2 @@\n\n y\n\n",
      rows: [
        { kind: "hunk", text: "@@ -1 +1 @@" },
        { kind: "context", oldLine: 1, newLine: 1, text: "x" },
        { kind: "hunk", text: "@@ -40,2 +41,2 @@" },
        { kind: "context", oldLine: 40, newLine: 41, text: "" },
        { kind: "context", oldLine: 41, newLine: 42, text: "y" },
        { kind: "context", oldLine: 42, newLine: 43, text: "" },
      ],
    },
  ])("$name", ({ patch, rows }) => {
    expect(parsePatch(patch)).toEqual(rows);
  });
});

describe("GitHub names", () => {
  it.each([
    ["octocat", true],
    ["a", true],
    ["a-b-9", true],
    ["-team", false],
    ["team-", false],
    ["a".repeat(39), true],
    ["a".repeat(40), false],
    ["te_am", false],
    ["", false],
  ])("account %j valid: %s", (name, valid) => {
    expect(isValidAccountName(name)).toBe(valid);
  });

  it.each([
    ["tools", true],
    ["my.repo_2-x", true],
    [".", false],
    ["..", false],
    ["...", true],
    ["a".repeat(100), true],
    ["a".repeat(101), false],
    ["a b", false],
    ["ünï", false],
    ["", false],
  ])("repository %j valid: %s", (name, valid) => {
    expect(isValidRepoName(name)).toBe(valid);
  });

  it.each([
    ["remoteNameTaken", "A repository with that name already exists on this account."],
    ["remoteAlreadyExists", "This repository already has a remote named origin."],
    ["invalidRepoName", "The account or repository name has characters GitHub does not allow."],
    ["gitHub", "Could not create the repository: nope"],
  ] as const)("remote failure %s", (kind, text) => {
    expect(createRemoteFailureText(kind, "nope")).toBe(text);
  });
});
