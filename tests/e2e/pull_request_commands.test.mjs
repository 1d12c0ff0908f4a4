// The pull-request commands over the real bridge, on a real repository with a bare remote, with
// the fake gh (testing/fake_gh/gh) and a fake drafting tool first on vesk_ide's PATH.
import assert from "node:assert/strict";
import { rm, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { chromium } from "playwright-core";
import { freshFolders, installCallSocket, startVesk } from "./lib/vesk.mjs";
import { fakeGh } from "./lib/fake-gh.mjs";
import { git, repositoryWithRemote } from "./lib/git.mjs";

const CHROMIUM = process.env.CHROMIUM ?? "/usr/bin/chromium";

let vesk;
let browser;
let page;
let work;
let remote;
let gh;

const call = (cmd, args) => page.evaluate(([c, a]) => window.__veskCall(c, a), [cmd, args]);
async function ok(cmd, args) {
  const answer = await call(cmd, args);
  assert.equal(answer.ok, true, `${cmd}: ${JSON.stringify(answer.error)}`);
  return answer.data;
}
const answer = (rules) => gh.answer(rules);
const calls = () => gh.calls();
const view = (state, head) => ({
  args: ["pr", "view"],
  stdout: JSON.stringify({ number: 7, title: "T", url: "https://github.com/o/r/pull/7", state, isDraft: false, headRefName: "feature", headRefOid: head }),
});

before(async () => {
  const folders = await freshFolders();
  remote = join(folders.root, "remote.git");
  work = join(folders.root, "work");
  gh = await fakeGh(folders.root);
  repositoryWithRemote(remote, work);

  vesk = await startVesk({
    folders,
    env: { VESK_HEADLESS: "1", ...gh.env },
  });
  browser = await chromium.launch({ executablePath: CHROMIUM, args: ["--no-sandbox"] });
  page = await browser.newPage();
  await page.goto(`${vesk.address}/`);
  await installCallSocket(page, vesk.token, "pull-request-test");
});

after(async () => {
  await browser?.close();
  if (vesk) await vesk.dispose();
});

describe("pull requests over the bridge", () => {
  let repoId;

  test("each command on a local worktree", async () => {
    repoId = (await ok("add_repo", { path: work, folderId: null })).id;
    await ok("list_worktrees", { repoId }); // a worktree is known once listed
    git(work, "checkout", "-q", "-b", "feature");
    await writeFile(join(work, "feature.txt"), "feature\n");
    git(work, "add", ".");
    git(work, "commit", "-q", "-m", "Add the feature");
    const head = git(work, "rev-parse", "HEAD");
    const at = (rest) => ({ worktreePath: work, ...rest });

    await answer([{ args: ["pr", "view"], stderr: 'no pull requests found for branch "feature"', exit: 1 }]);
    assert.equal(await ok("get_pull_request", at({})), null);

    const form = await ok("get_pull_request_form", at({}));
    assert.deepEqual(form, {
      headBranch: "feature", remote: "origin", bases: ["main"], defaultBase: "main", needsPush: true, suggestedTitle: "Add the feature",
    });

    const drafted = await ok("draft_pull_request_text", at({ base: "main" }));
    assert.deepEqual(drafted, { title: "Add the feature", body: "Why it helps.", agentLabel: "Claude Code" });

    const invalid = await call("create_pull_request", at({ request: { base: "main", title: " ", body: "B", draft: false } }));
    assert.deepEqual(invalid.error, { kind: "invalidPullRequest", message: "the pull request needs a title" });
    assert.throws(() => git(remote, "rev-parse", "--verify", "-q", "refs/heads/feature"), "nothing was pushed");

    const threads = { data: { repository: { pullRequest: { reviewThreads: { nodes: [
      { id: "PRRT_1", isResolved: false, isOutdated: false, path: "feature.txt", line: 1, comments: { nodes: [{ id: "C1", author: { login: "rev" }, body: "Why?", createdAt: "t", url: "u" }] } },
    ] } } } } };
    await answer([
      { args: ["pr", "view", "7", "--json", "comments,reviews"], stdout: JSON.stringify({ comments: [{ id: "IC_1", author: null, body: "<b>hi</b>", createdAt: "t", url: "u" }], reviews: [] }) },
      { args: ["api", "graphql", "-f"], stdout: JSON.stringify(threads) },
      { args: ["run", "view", "--job", "42"], stdout: "build\tRun tests\t2024-01-01T00:00:00Z \u001b[31mFAIL\u001b[0m a_test\n" },
      view("OPEN", head),
      { args: ["pr", "create"], stdout: "https://github.com/o/r/pull/7\n" },
      { args: ["repo", "create"] },
      { args: ["api", "user"], stdout: "octocat\n" },
      { args: ["api", "user/orgs"], stdout: "acme\n" },
      { args: ["repo", "view"], stdout: '{"mergeCommitAllowed":false,"squashMergeAllowed":true,"rebaseMergeAllowed":false}' },
      { args: ["pr", "merge"] },
      { args: ["api", "repos/{owner}/{repo}/pulls/7/files?per_page=30&page=1"], stdout: '[{"filename":"feature.txt","status":"added","additions":1,"deletions":0}]' },
      { args: ["pr", "comment"] },
      { args: ["api", "graphql"], stdout: "{}" },
    ]);
    const before = (await calls()).length;
    const created = await ok("create_pull_request", at({ request: { base: "main", title: "Add the feature", body: "Line one\n\"two\"\n", draft: true } }));
    assert.deepEqual(created, { url: "https://github.com/o/r/pull/7" });
    assert.equal(git(remote, "rev-parse", "refs/heads/feature"), head);
    const pr = await ok("get_pull_request", at({}));
    assert.equal(pr.number, 7);
    assert.equal(pr.headSha, head);
    assert.equal(await ok("create_github_remote", at({ request: { owner: "octo", name: "tools", visibility: "private", push: false } })), null);
    assert.deepEqual(await ok("get_github_account", {}), { login: "octocat", organizations: ["acme"] });
    assert.deepEqual(await ok("get_merge_methods", at({})), ["squash"]);
    assert.equal(await ok("run_pull_request_action", at({ number: 7, action: { kind: "merge", method: "squash", auto: false }, expectedHead: head })), null);

    const page = await ok("get_pull_request_files", at({ number: 7, head, page: 1 }));
    assert.deepEqual(page, { files: [{ filename: "feature.txt", status: "added", additions: 1, deletions: 0, patch: null }], nextPage: null });
    assert.deepEqual(await ok("get_pull_request_discussion", at({ number: 7 })), {
      comments: [{ id: "IC_1", author: "ghost", body: "<b>hi</b>", createdAt: "t", url: "u" }],
      reviews: [],
      threads: [{ id: "PRRT_1", path: "feature.txt", line: 1, resolved: false, outdated: false, comments: [{ id: "C1", author: "rev", body: "Why?", createdAt: "t", url: "u" }] }],
      threadsError: null,
    });
    assert.deepEqual(await ok("get_check_log", at({ detailsUrl: "https://github.com/o/r/actions/runs/5/job/42", failedOnly: true })), {
      text: "## Run tests\nFAIL a_test",
      truncated: false,
    });
    assert.equal(await ok("comment_on_pull_request", at({ number: 7, body: "Thanks" })), null);
    assert.equal(await ok("reply_to_review_thread", at({ threadId: "PRRT_1", body: "Done" })), null);
    assert.equal(await ok("resolve_review_thread", at({ threadId: "PRRT_1", resolved: true })), null);

    const ran = (await calls()).slice(before);
    const create = ran.find((c) => c.args[1] === "create" && c.args[0] === "pr");
    assert.deepEqual(create.args, ["pr", "create", "--base=main", "--title=Add the feature", "--body-file=-", "--draft"]);
    assert.equal(create.stdin, "Line one\n\"two\"\n");
    assert.equal(create.promptDisabled, "1");
    assert.ok(ran.some((c) => c.args.join(" ") === `pr merge 7 --squash --match-head-commit=${head}`));
    assert.ok(ran.some((c) => c.args.join(" ") === "run view --job 42 --log-failed"));
    assert.equal(ran.at(-1).stdin, '{"query":"mutation($thread:ID!){resolveReviewThread(input:{threadId:$thread}){thread{id}}}","variables":{"thread":"PRRT_1"}}');
  });

  test("clean-up of a merged worktree", async () => {
    const made = await ok("create_worktree", { repoId, name: "done", baseRef: null });
    await answer([view("OPEN", made.head)]);
    const open = await call("clean_up_merged_worktree", { repoId, worktreePath: made.path });
    assert.deepEqual(open.error, { kind: "changeRefused", message: "the pull request is not merged" });
    await answer([view("MERGED", made.head)]);
    const removed = await ok("clean_up_merged_worktree", { repoId, worktreePath: made.path });
    assert.equal(removed.branchDeleted, true);
    assert.throws(() => git(work, "rev-parse", "--verify", "-q", "refs/heads/done"));
  });

  test("gh's failures take their kinds", async () => {
    const at = { worktreePath: work };
    await answer([
      { args: ["pr", "view"], stderr: "none of the git remotes configured for this repository point to a known GitHub host", exit: 1 },
      { args: ["api", "user"], stderr: "To get started with GitHub CLI, please run:  gh auth login", exit: 4 },
    ]);
    assert.deepEqual((await call("get_pull_request", at)).error, { kind: "ghNoRemote", message: "this repository has no GitHub remote" });
    assert.deepEqual((await call("get_github_account", at)).error, { kind: "ghNotLoggedIn", message: "the GitHub CLI is not logged in" });
    await rm(join(gh.bin, "gh"));
    assert.deepEqual((await call("get_merge_methods", at)).error, {
      kind: "ghNotInstalled", message: "the GitHub CLI (gh) is not installed or not on PATH",
    });
  });
});
