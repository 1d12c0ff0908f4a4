// The pull request screens in Chromium against the real vesk_ide, on a real repository with a bare
// remote and a second worktree, with the fake gh (testing/fake_gh/gh) and a fake drafting tool
// first on vesk_ide's PATH. The page's socket is watched: `open_link` is answered by the test (no
// browser opens).
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { mkdir, rm, symlink, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { chromium } from "playwright-core";
import { freshFolders, startVesk, until } from "./lib/vesk.mjs";
import { FAKE_GH, fakeGh } from "./lib/fake-gh.mjs";
import { git, repositoryWithRemote } from "./lib/git.mjs";

const CHROMIUM = process.env.CHROMIUM ?? "/usr/bin/chromium";
const TITLE = "<img src=x onerror=alert(1)>";
const JOB_URL = "https://github.com/o/r/actions/runs/12/job/34";

let vesk;
let browser;
let page;
let work;
let done;
let remote;
let gh;
let featureHead;
let doneHead;
let callsBefore = 0;
/** Commands the page sent (each with the order it was sent and answered in), and what the test
 * answers in place of the back end. */
const socket = { calls: [], hold: new Set(), held: [], answers: {}, order: 0 };
const alerts = [];

/** The rules the fake gh answers by from now on; `ghCall` looks only at the calls made after. */
async function answer(rules) {
  callsBefore = (await gh.calls()).length;
  await gh.answer(rules);
}
/** Waits for the first gh call since the last `answer` whose arguments begin with `prefix`. */
const ghCall = (...prefix) =>
  until(async () => (await gh.calls()).slice(callsBefore).find((c) => prefix.every((arg, i) => c.args[i] === arg)) ?? null, { what: `gh ${prefix.join(" ")}` });
const pageCalls = (cmd) => socket.calls.filter((c) => c.cmd === cmd);
/** Waits for the page's read of the pull request that follows its last `cmd` (an action, whose own
 * gh call is then done) to be answered: gh's answer may change only after that read, or the read
 * takes the next step's answer and the page shows what the test is about to change. */
const readAfter = (cmd) =>
  until(
    () => {
      const action = pageCalls(cmd).at(-1);
      const reads = pageCalls("get_pull_request").filter((c) => action?.answered !== undefined && c.sent > action.answered);
      return reads.length > 0 && reads.every((c) => c.answered !== undefined);
    },
    { what: `the pull request read after ${cmd}` },
  );

/** `gh pr view` answering a pull request of the feature branch. */
function prView(change = {}) {
  const raw = {
    number: 7,
    title: TITLE,
    url: "https://github.com/o/r/pull/7",
    state: "OPEN",
    isDraft: false,
    reviewDecision: "REVIEW_REQUIRED",
    headRefName: "feature",
    headRefOid: featureHead,
    baseRefName: "main",
    mergeStateStatus: "UNSTABLE",
    autoMergeRequest: null,
    statusCheckRollup: [
      { name: "build", status: "COMPLETED", conclusion: "SUCCESS", detailsUrl: "https://ci.example/builds/1" },
      { name: "docs", status: "COMPLETED", conclusion: "SKIPPED", detailsUrl: "" },
      { name: "test", workflowName: "ci", status: "COMPLETED", conclusion: "FAILURE", detailsUrl: JOB_URL },
      { context: "lint", state: "PENDING", targetUrl: "https://ci.example/lint" },
    ],
    ...change,
  };
  return { args: ["pr", "view"], stdout: JSON.stringify(raw) };
}
const noPullRequest = { args: ["pr", "view"], stderr: 'no pull requests found for branch "feature"', exit: 1 };
const methods = { args: ["repo", "view"], stdout: '{"mergeCommitAllowed":false,"squashMergeAllowed":true,"rebaseMergeAllowed":true}' };

const panel = () => page.getByRole("complementary", { name: "Side panel" });
const refocus = () => page.evaluate(() => window.dispatchEvent(new Event("focus")));

before(async () => {
  const folders = await freshFolders();
  remote = join(folders.root, "remote.git");
  work = join(folders.root, "work");
  done = join(folders.root, "done");
  gh = await fakeGh(folders.root);
  await mkdir(join(folders.home, ".claude"));
  repositoryWithRemote(remote, work);
  git(work, "worktree", "add", "-q", "-b", "done", done);
  doneHead = git(done, "rev-parse", "HEAD");
  git(work, "checkout", "-q", "-b", "feature");
  await writeFile(join(work, "feature.txt"), "feature\n");
  git(work, "add", ".");
  git(work, "commit", "-q", "-m", "Add the feature");
  featureHead = git(work, "rev-parse", "HEAD");

  vesk = await startVesk({
    folders,
    env: {
      VESK_HEADLESS: "1", HOME: folders.home, CLAUDE_CONFIG_DIR: undefined,
      ...gh.env,
    },
  });
  browser = await chromium.launch({ executablePath: CHROMIUM, args: ["--no-sandbox"] });
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  page = await context.newPage();
  page.on("dialog", (dialog) => {
    alerts.push(dialog.message());
    void dialog.dismiss();
  });
  await page.routeWebSocket(/\/ipc/, (ws) => {
    const server = ws.connectToServer();
    const open = new Map();
    ws.onMessage((message) => {
      const frame = typeof message === "string" ? JSON.parse(message) : null;
      if (frame?.cmd) {
        frame.sent = ++socket.order;
        socket.calls.push(frame);
      }
      if (frame?.cmd && frame.cmd in socket.answers) {
        frame.answered = ++socket.order;
        ws.send(JSON.stringify({ id: frame.id, ok: true, data: socket.answers[frame.cmd](frame.args) }));
      } else if (frame?.cmd && socket.hold.has(frame.cmd)) {
        open.set(frame.id, frame);
        socket.held.push(() => server.send(message));
      } else {
        if (frame?.cmd) open.set(frame.id, frame);
        server.send(message);
      }
    });
    server.onMessage((message) => {
      const frame = typeof message === "string" ? JSON.parse(message) : null;
      const call = frame && "ok" in frame ? open.get(frame.id) : undefined;
      if (call) {
        call.answered = ++socket.order;
        open.delete(frame.id);
      }
      ws.send(message);
    });
  });
  socket.answers.open_link = () => null;

  // The project is registered, and Claude Code's hooks installed (an agent can fix checks), before
  // the page reads its projects and agents.
  await page.goto(`${vesk.address}/`);
  const listed = await page.evaluate(
    async ([token, path]) => {
      const ws = new WebSocket(`ws://${location.host}/ipc?window=setup`, ["vesk.v1", `vesk-token.${token}`]);
      await new Promise((ok, fail) => ((ws.onopen = ok), (ws.onerror = fail)));
      const call = (id, cmd, args) => {
        const reply = new Promise((ok) => (ws.onmessage = (m) => ok(JSON.parse(m.data))));
        ws.send(JSON.stringify({ id, cmd, args }));
        return reply;
      };
      const added = await call(1, "add_repo", { path, folderId: null });
      const listed = added.ok ? await call(2, "list_worktrees", { repoId: added.data.id }) : added;
      const hooks = listed.ok ? await call(3, "install_hooks", { harness: "claude" }) : listed;
      ws.close();
      return hooks;
    },
    [vesk.token, work],
  );
  assert.equal(listed.ok, true, JSON.stringify(listed.error));
});

after(async () => {
  await browser?.close();
  if (vesk) await vesk.dispose();
});

describe("the pull request screens", () => {
  test("loading, each read error with Retry, and Create remote", async () => {
    socket.hold.add("get_pull_request");
    await page.goto("about:blank");
    await page.goto(`${vesk.address}/#token=${vesk.token}`);
    await page.getByRole("button", { name: "Toggle context panel" }).click();
    await panel().getByRole("button", { name: /^Pull request/ }).click();
    await panel().getByText("Looking for the pull request…").waitFor();

    await answer([{ args: ["pr", "view"], stderr: "To get started with GitHub CLI, please run:  gh auth login\n", exit: 4 }]);
    socket.hold.clear();
    for (const release of socket.held.splice(0)) release();
    await panel().getByText("Could not read the pull request").waitFor();
    await panel().getByText("Run gh auth login in a terminal, then refresh.").waitFor();
    assert.equal(await panel().getByRole("button", { name: "Create remote" }).count(), 0);

    const retry = panel().getByRole("button", { name: "Retry" });
    await rm(join(gh.bin, "gh"));
    await retry.click();
    await panel().getByText("Install the GitHub CLI (gh) to see pull requests here.").waitFor();
    await symlink(FAKE_GH, join(gh.bin, "gh"));

    await answer([{ args: ["pr", "view"], stderr: "HTTP 502: Bad gateway\n", exit: 1 }]);
    await retry.click();
    await panel().getByText("gh failed: HTTP 502: Bad gateway").waitFor();

    await answer([{ args: ["pr", "view"], stderr: "no git remotes found\n", exit: 1 }]);
    await retry.click();
    await panel().getByText("This repository has no GitHub remote.").waitFor();

    await answer([
      { args: ["api", "user"], stdout: "octocat\n" },
      { args: ["api", "user/orgs"], stdout: "acme\n" },
      { args: ["repo", "create"] },
      { args: ["pr", "view"], stderr: "no git remotes found\n", exit: 1 },
    ]);
    await panel().getByRole("button", { name: "Create remote" }).click();
    const dialog = page.getByRole("dialog", { name: "Create a GitHub remote" });
    const account = dialog.getByLabel("Account");
    await until(async () => (await account.locator("option").allTextContents()).join(",") === "octocat,acme", { what: "the accounts" });
    const name = dialog.getByLabel("Repository name");
    assert.equal(await name.inputValue(), "work");
    const create = dialog.getByRole("button", { name: "Create repository" });
    await name.fill("..");
    assert.equal(await create.isDisabled(), true);
    await name.fill("tools");
    await account.selectOption("acme");
    await dialog.getByRole("radio", { name: /^Public/ }).check();
    await dialog.getByRole("switch", { name: /^Push this branch/ }).uncheck();
    await create.click();
    await page.getByText("Remote created").waitFor();
    await dialog.waitFor({ state: "detached" });
    const created = await ghCall("repo", "create");
    assert.deepEqual(created.args, ["repo", "create", "acme/tools", "--public", `--source=${work}`, "--remote=origin"]);
    await readAfter("create_github_remote");
  });

  test("the form: Push and create, the AI draft notice, and a title shown as text", async () => {
    await answer([noPullRequest]);
    await panel().getByRole("button", { name: "Retry" }).click();
    const form = panel().locator("form");
    await form.getByText("feature is pushed to origin first.").waitFor();
    assert.equal(await form.getByLabel("Base branch").inputValue(), "main");
    assert.equal(await form.getByLabel("Pull request title").inputValue(), "Add the feature");

    await form.getByLabel("Pull request title").fill("");
    const submit = form.getByRole("button", { name: "Push and create" });
    assert.equal(await submit.isDisabled(), true);
    await form.getByRole("button", { name: "Generate title and description with AI" }).click();
    await form.getByText("Drafted with Claude Code. Review it before creating.").waitFor();
    assert.equal(await form.getByLabel("Pull request title").inputValue(), "Add the feature");
    assert.equal(await form.getByLabel("Pull request description").inputValue(), "Why it helps.");

    await form.getByLabel("Pull request title").fill(TITLE);
    await form.getByRole("switch", { name: "Draft" }).check();
    await answer([{ args: ["pr", "create"], stdout: "https://github.com/o/r/pull/7\n" }, methods, prView()]);
    await submit.click();
    await page.getByText("Pull request created").waitFor();
    const create = await ghCall("pr", "create");
    assert.deepEqual(create.args, ["pr", "create", "--base=main", `--title=${TITLE}`, "--body-file=-", "--draft"]);
    assert.equal(create.stdin, "Why it helps.");
    assert.equal(git(remote, "rev-parse", "refs/heads/feature"), featureHead);
    await readAfter("create_pull_request");

    await panel().getByText(TITLE, { exact: true }).waitFor();
    assert.equal(await page.locator('img[src="x"]').count(), 0);
    assert.deepEqual(alerts, []);
  });

  test("badge, status block and the merge confirmation", async () => {
    const view = panel();
    await view.getByText("#7", { exact: true }).waitFor();
    await view.getByText("Open", { exact: true }).waitFor();
    await view.getByText("Merging into main: checks are failing or still running").waitFor();
    await view.getByText("Review required").waitFor();
    await view.getByText("1 passed · 1 failed · 1 pending").waitFor();
    assert.equal(await view.getByRole("button", { name: "Enable auto-merge" }).count(), 0, "compact leaves auto-merge out");
    const method = view.getByLabel("Merge method");
    await until(async () => (await method.locator("option").allTextContents()).join(",") === "Squash and merge,Rebase and merge", { what: "the methods" });

    const mergeNow = view.getByRole("button", { name: "Merge now" });
    await mergeNow.click();
    await view.getByText("Merges #7 into main. This cannot be undone from here.").waitFor();
    assert.equal(await view.getByRole("button", { name: "Cancel" }).evaluate((b) => b === document.activeElement), true);
    await page.keyboard.press("Escape");
    await mergeNow.waitFor();
    assert.equal(await mergeNow.evaluate((b) => b === document.activeElement), true);

    await answer([{ args: ["pr", "merge"] }, methods, prView()]);
    await method.selectOption("rebase");
    await mergeNow.click();
    await view.getByRole("button", { name: "Confirm merge" }).click();
    await page.getByText("Pull request merged").waitFor();
    const merge = await ghCall("pr", "merge");
    assert.deepEqual(merge.args, ["pr", "merge", "7", "--rebase", `--match-head-commit=${featureHead}`]);
    await view.getByText("Merges #7 into main. This cannot be undone from here.").waitFor({ state: "detached" });
    await readAfter("run_pull_request_action");
  });

  test("auto-merge and the draft actions in the full view", async () => {
    await answer([{ args: ["pr", "merge"] }, { args: ["pr", "ready"] }, methods, prView({ mergeStateStatus: "BLOCKED" })]);
    await panel().getByRole("button", { name: "Open Pull request in workspace" }).click();
    const actions = page.getByRole("group", { name: "Pull request actions" });
    await actions.getByRole("button", { name: "Enable auto-merge" }).waitFor();
    assert.equal(await actions.getByRole("button", { name: "Merge now" }).isDisabled(), true);
    await page.getByText("Merging into main is blocked: requirements are unmet or the branch needs an update.").waitFor();
    await actions.getByRole("button", { name: "Enable auto-merge" }).click();
    await page.getByText("Auto-merge enabled").waitFor();
    assert.deepEqual((await ghCall("pr", "merge")).args, ["pr", "merge", "7", "--squash", "--auto", `--match-head-commit=${featureHead}`]);
    await readAfter("run_pull_request_action");

    await answer([{ args: ["pr", "ready"] }, methods, prView({ isDraft: true })]);
    await actions.getByRole("button", { name: "Convert to draft" }).click();
    await page.getByText("Converted to draft").waitFor();
    await actions.getByRole("button", { name: "Ready for review" }).waitFor();
    assert.deepEqual(
      (await actions.getByRole("button").allTextContents()).sort(),
      ["Close pull request", "Ready for review"],
    );
    assert.ok((await gh.calls()).some((c) => c.args.join(" ") === "pr ready 7 --undo"));
    await readAfter("run_pull_request_action");

    await answer([{ args: ["pr", "ready"] }, methods, prView()]);
    await actions.getByRole("button", { name: "Ready for review" }).click();
    await page.getByText("Marked ready for review").waitFor();
    await actions.getByRole("button", { name: "Convert to draft" }).waitFor();
    assert.ok((await gh.calls()).some((c) => c.args.join(" ") === "pr ready 7"));
    await readAfter("run_pull_request_action");
  });

  test("checks in order, a log, and their pages through open_link", async () => {
    const raw = Array.from({ length: 450 }, (_, i) => `ci / test\tRun tests\t2026-01-01T00:00:00.0000000Z line ${i}`);
    raw.push("ci / test\tRun tests\t2026-01-01T00:00:00.0000000Z error: <b>boom</b>");
    await answer([{ args: ["run", "view", "--job", "34", "--log-failed"], stdout: `${raw.join("\n")}\n` }, prView(), methods]);
    await page.getByRole("radio", { name: "Checks (4)" }).click();
    const checks = page.getByRole("region", { name: "Checks" });
    await until(async () => (await checks.getByRole("listitem").evaluateAll((items) => items.map((i) => i.getAttribute("aria-label")))).join(",") === "ci / test,lint,build,docs", { what: "the check order" });
    assert.equal(await checks.getByRole("button", { name: /^Log of/ }).count(), 1, "only the Actions job has a log");

    await checks.getByRole("button", { name: "Log of ci / test" }).click();
    await checks.getByText("Only the end of the log is shown.").waitFor();
    const text = await checks.getByLabel("Log text of ci / test").textContent();
    assert.ok(text.includes("error: <b>boom</b>"), text);
    assert.ok(!text.includes("line 0\n"), "only the end is kept");
    assert.equal(await checks.getByLabel("Log text of ci / test").locator("b").count(), 0);
    assert.deepEqual(pageCalls("get_check_log").at(-1).args, { worktreePath: work, detailsUrl: JOB_URL, failedOnly: true });
    await checks.getByRole("button", { name: "Log of ci / test" }).click();
    await checks.getByLabel("Log text of ci / test").waitFor({ state: "detached" });

    await checks.getByRole("button", { name: "Open lint on GitHub" }).click();
    await until(() => pageCalls("open_link").at(-1)?.args.url === "https://ci.example/lint", { what: "open_link" });
    await page.getByRole("button", { name: "Open on GitHub" }).click();
    await until(() => pageCalls("open_link").at(-1)?.args.url === "https://github.com/o/r/pull/7", { what: "open_link of the pull request" });
  });

  test("files paged with patch rows", async () => {
    const files = (n, from) => Array.from({ length: n }, (_, i) => ({ filename: `src/f${from + i}.ts`, status: "modified", additions: 1, deletions: 1 }));
    const first = files(30, 0);
    first[0] = { ...first[0], patch: "@@ -10 +12,2 @@ intro\n keep\n-old\n+new\n\\ No newline at end of file" };
    await answer([
      prView(),
      methods,
      { args: ["api", "repos/{owner}/{repo}/pulls/7/files?per_page=30&page=1"], stdout: JSON.stringify(first) },
      { args: ["api", "repos/{owner}/{repo}/pulls/7/files?per_page=30&page=2"], stdout: JSON.stringify([{ ...files(1, 30)[0], status: "removed" }]) },
    ]);
    await page.getByRole("radio", { name: "Files changed" }).click();
    await page.getByRole("heading", { name: "Files 30" }).waitFor();
    const diff = page.getByRole("region", { name: "Pull request diff" });
    const rows = await diff.locator(":scope > div").evaluateAll((divs) => divs.map((d) => [d.dataset.kind ?? "", d.textContent]));
    assert.deepEqual(rows, [
      ["", "@@ -10 +12,2 @@ intro"],
      ["context", "1012keep"],
      ["del", "11\u2212old"],
      ["add", "13+new"],
      ["", "\\ No newline at end of file"],
    ]);
    await page.getByRole("button", { name: "src/f1.ts +1 \u22121" }).click();
    await page.getByText("GitHub did not provide a patch for this file.").waitFor();

    await page.getByRole("button", { name: "Load more files" }).click();
    await page.getByRole("heading", { name: "Files 31" }).waitFor();
    assert.equal(await page.getByRole("button", { name: "Load more files" }).count(), 0);
    assert.equal(await page.getByRole("button", { name: "Open src/f30.ts in the editor" }).count(), 0, "a removed file does not open");
    await page.getByRole("button", { name: "Open src/f0.ts in the editor" }).waitFor();
  });

  test("the discussion: raw HTML as text, comment, reply and resolve", async () => {
    const now = new Date().toISOString();
    const view = {
      comments: [{ id: "IC_1", author: { login: "ann" }, body: "Looks **good** <b>raw</b><img src=x onerror=alert(2)> [docs](https://example.com/docs)", createdAt: now, url: "" }],
      reviews: [{ author: { login: "bob" }, state: "CHANGES_REQUESTED", body: "", submittedAt: now }],
    };
    const thread = { id: "PRRT_1", isResolved: false, isOutdated: true, path: "src/a.ts", line: 3, comments: { nodes: [{ id: "C_2", author: { login: "cy" }, body: "Why?", createdAt: now, url: "" }] } };
    await answer([
      { args: ["pr", "view", "7", "--json", "comments,reviews"], stdout: JSON.stringify(view) },
      { args: ["api", "graphql", "-f"], stdout: JSON.stringify({ data: { repository: { pullRequest: { reviewThreads: { nodes: [thread] } } } } }) },
      { args: ["api", "graphql", "--method=POST"], stdout: "{}" },
      { args: ["pr", "comment"] },
      prView(),
      methods,
    ]);
    await refocus();
    await page.getByRole("radio", { name: "Discussion (3)" }).click();
    const conversation = page.getByRole("region", { name: "Conversation" });
    await conversation.getByText("<b>raw</b><img src=x onerror=alert(2)>", { exact: false }).waitFor();
    assert.equal(await conversation.locator("strong").textContent(), "good");
    assert.equal(await page.locator('img[src="x"]').count(), 0);
    await conversation.getByText("bob requested changes · just now").waitFor();
    assert.deepEqual(alerts, []);
    const address = page.url();
    await conversation.getByRole("link", { name: "docs" }).click();
    await until(() => pageCalls("open_link").at(-1)?.args.url === "https://example.com/docs", { what: "open_link of a body's link" });
    assert.equal(page.url(), address);

    await page.getByLabel("Add a comment").fill("Thanks \"all\"\nsecond line");
    await page.getByRole("button", { name: "Comment", exact: true }).click();
    await page.getByText("Comment posted").waitFor();
    const comment = await ghCall("pr", "comment");
    assert.deepEqual(comment.args, ["pr", "comment", "7", "--body-file", "-"]);
    assert.equal(comment.stdin, "Thanks \"all\"\nsecond line");

    const row = page.getByRole("listitem", { name: "src/a.ts:3" });
    await row.getByText("Outdated").waitFor();
    await row.getByRole("button", { name: "Reply" }).click();
    await row.getByLabel("Reply in src/a.ts").fill("Fixed");
    await row.getByRole("button", { name: "Reply" }).click();
    await row.getByLabel("Reply in src/a.ts").waitFor({ state: "detached" });
    const reply = await ghCall("api", "graphql", "--method=POST");
    assert.match(reply.stdin, /addPullRequestReviewThreadReply/);
    assert.match(reply.stdin, /"body":"Fixed"/);

    await row.getByRole("button", { name: "Resolve thread" }).click();
    await until(async () => (await gh.calls()).some((c) => /resolveReviewThread\(/.test(c.stdin) && !/unresolve/.test(c.stdin)), { what: "the resolve call" });
  });

  test("Fix broken checks starts an agent with the failing checks", async () => {
    await page.getByRole("radio", { name: "Checks (4)" }).click();
    await page.getByRole("button", { name: "Fix broken checks" }).click();
    const prompt = await until(() => pageCalls("prepare_agent_prompt").at(-1)?.args, { what: "the prompt" });
    assert.equal(prompt.worktreePath, work);
    assert.ok(prompt.prompt.startsWith(`Pull request #7 "${TITLE}" (branch feature) has failing checks.`), prompt.prompt);
    assert.ok(prompt.prompt.endsWith(`Failing checks:\n- ci / test: ${JOB_URL}`), prompt.prompt);
    const started = await until(() => pageCalls("create_terminal").at(-1)?.args, { what: "the agent's terminal" });
    assert.match(JSON.stringify(started), /'Read [^']*\/prompts\/prompt-[^']*\.md and follow the instructions in it\.'/);
    await page.getByText(/is on it\. Follow it in the new tab\./).waitFor();
  });

  test("a merged pull request offers clean-up outside the main worktree", async () => {
    await page.getByRole("button", { name: "Toggle context panel" }).click();
    await answer([prView({ state: "MERGED", headRefName: "done", headRefOid: doneHead })]);
    await refocus();
    await panel().getByText("Merged", { exact: true }).waitFor();
    assert.equal(await panel().getByRole("button", { name: "Clean up worktree" }).count(), 0, "not on the main worktree");

    await page.getByRole("button", { name: /^done/ }).click();
    await panel().getByRole("button", { name: "Clean up worktree" }).click();
    const dialog = page.getByRole("alertdialog", { name: "Clean up done?" });
    await dialog.getByRole("button", { name: "Remove worktree and branch" }).click();
    await page.getByText("done was cleaned up.").waitFor();
    assert.equal(existsSync(done), false);
    assert.throws(() => git(work, "rev-parse", "--verify", "-q", "refs/heads/done"));
  });
});
