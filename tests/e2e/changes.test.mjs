// The changes panel in Chromium on the real vesk_ide: staging, discarding and committing on a real
// repository, then pushing, amending, force pushing, pulling and syncing against a local bare
// remote, and a commit's files in the history, whose tab stages and unstages a file changed again.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { chromium } from "playwright-core";
import { ARTIFACTS, freshFolders, startVesk, until } from "./lib/vesk.mjs";

const CHROMIUM = process.env.CHROMIUM ?? "/usr/bin/chromium";
const GIT_ENV = {
  ...process.env,
  GIT_CONFIG_GLOBAL: "/dev/null",
  GIT_CONFIG_NOSYSTEM: "1",
  GIT_AUTHOR_NAME: "Other",
  GIT_AUTHOR_EMAIL: "other@example.com",
  GIT_COMMITTER_NAME: "Other",
  GIT_COMMITTER_EMAIL: "other@example.com",
};
const git = (cwd, ...args) => execFileSync("git", args, { cwd, env: GIT_ENV, encoding: "utf8" }).trim();

let vesk;
let browser;
let page;
let remote;
let work;
let other;

/** A commit made by someone else and pushed to the remote. */
async function pushFromOther(name, text) {
  git(other, "pull", "-q", "--rebase");
  await writeFile(join(other, name), text);
  git(other, "add", name);
  git(other, "commit", "-q", "-m", `Add ${name}`);
  git(other, "push", "-q");
}

/** Registers the repository through the page's own bridge socket before the app reads its projects. */
async function registerRepository() {
  await page.goto(`${vesk.address}/`);
  const answer = await page.evaluate(
    async ([token, path]) => {
      const socket = new WebSocket(`ws://${location.host}/ipc?window=setup`, ["vesk.v1", `vesk-token.${token}`]);
      await new Promise((resolve, reject) => {
        socket.onopen = resolve;
        socket.onerror = reject;
      });
      const call = (id, cmd, args) => {
        const reply = new Promise((resolve) => (socket.onmessage = (m) => resolve(JSON.parse(m.data))));
        socket.send(JSON.stringify({ id, cmd, args }));
        return reply;
      };
      const added = await call(1, "add_repo", { path, folderId: null });
      // Listing its worktrees makes them known to the worktree commands.
      const listed = added.ok ? await call(2, "list_worktrees", { repoId: added.data.id }) : added;
      socket.close();
      return listed;
    },
    [vesk.token, work],
  );
  assert.equal(answer.ok, true, JSON.stringify(answer.error));
}

/** The app with its one project selected, and the context panel on Changes. */
async function openChangesPanel() {
  await page.goto("about:blank");
  await page.goto(`${vesk.address}/#token=${vesk.token}`);
  await page.getByRole("button", { name: "Toggle context panel" }).click();
  await page.getByRole("complementary", { name: "Side panel" }).getByRole("button", { name: /^Changes/ }).click();
  await page.getByRole("radiogroup", { name: "Show" }).waitFor();
}

const row = (name) => page.getByRole("treeitem", { name });
const section = (title) => page.getByRole("group", { name: title });
const actionButton = () => page.locator("form").getByRole("button").last();
const status = (text) => page.locator("form").getByText(text, { exact: true });
/** The page's window gains focus: the panel fetches from the remote. */
const focusWindow = () => page.evaluate(() => window.dispatchEvent(new Event("focus")));

before(async () => {
  const folders = await freshFolders();
  remote = join(folders.root, "remote.git");
  work = join(folders.root, "work");
  other = join(folders.root, "other");
  git(folders.root, "init", "-q", "--bare", "-b", "main", remote);
  git(folders.root, "init", "-q", "-b", "main", work);
  git(work, "config", "user.name", "Tester");
  git(work, "config", "user.email", "tester@example.com");
  await writeFile(join(work, "README.md"), "hello\n");
  await writeFile(join(work, "notes.txt"), "one\n");
  git(work, "add", ".");
  git(work, "commit", "-q", "-m", "First");
  git(work, "remote", "add", "origin", remote);
  git(work, "push", "-q", "-u", "origin", "main");
  git(folders.root, "clone", "-q", remote, other);

  vesk = await startVesk({ folders });
  browser = await chromium.launch({ executablePath: CHROMIUM, args: ["--no-sandbox"] });
  page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await registerRepository();
  await openChangesPanel();
});

after(async () => {
  await browser?.close();
  if (vesk) await vesk.dispose();
});

describe("the changes panel", () => {
  test("stages, unstages, discards and commits", async () => {
    await page.getByText("No changes in this worktree.").waitFor();
    await writeFile(join(work, "README.md"), "hello\nworld\n");
    await writeFile(join(work, "scratch.txt"), "throw away\n");

    await section("Changes").getByRole("treeitem", { name: "README.md, modified" }).waitFor();
    await section("Untracked files").getByRole("treeitem", { name: "scratch.txt, untracked" }).waitFor();
    await page.getByText("2 files · +2 −0").waitFor();

    await page.getByRole("button", { name: "Stage README.md" }).click();
    await section("Staged changes").getByRole("treeitem", { name: "README.md, modified" }).waitFor();
    assert.equal(git(work, "diff", "--cached", "--name-only"), "README.md");

    await page.getByRole("button", { name: "Unstage README.md" }).click();
    await section("Changes").getByRole("treeitem", { name: "README.md, modified" }).waitFor();
    assert.equal(git(work, "diff", "--cached", "--name-only"), "");

    await row("scratch.txt, untracked").hover();
    await page.getByRole("button", { name: "Discard scratch.txt" }).click();
    const dialog = page.getByRole("alertdialog", { name: "Discard this change?" });
    await dialog.getByRole("button", { name: "Discard" }).click();
    await until(() => !existsSync(join(work, "scratch.txt")), { what: "the untracked file deleted" });
    await section("Untracked files").waitFor({ state: "detached" });

    // The keyboard: S stages the focused row.
    await row("README.md, modified").focus();
    await page.keyboard.press("s");
    await section("Staged changes").waitFor();
    await page.getByRole("textbox", { name: "Commit summary" }).fill("Greet the world");
    await page.getByRole("textbox", { name: "Commit description" }).fill("A second line.");
    await page.getByRole("textbox", { name: "Commit description" }).press("Control+Enter");
    await page.getByText("No changes in this worktree.").waitFor();
    assert.equal(git(work, "log", "-1", "--format=%s%n%n%b"), "Greet the world\n\nA second line.");
    assert.equal(await page.getByRole("textbox", { name: "Commit summary" }).inputValue(), "");
  });

  test("pushes the new commit", async () => {
    await status("1 commit to push to origin").waitFor();
    assert.equal(await actionButton().textContent(), "Push");
    await actionButton().click();
    await status("Pushed to origin.").waitFor();
    assert.equal(git(remote, "rev-parse", "main"), git(work, "rev-parse", "HEAD"));
  });

  test("warns before amending a pushed commit, then force pushes after asking", async () => {
    await page.getByRole("switch", { name: "Amend last commit" }).click();
    const summary = page.getByRole("textbox", { name: "Commit summary" });
    await until(async () => (await summary.inputValue()) === "Greet the world", { what: "the last message filled in" });
    await summary.fill("Greet the whole world");
    await page.getByRole("button", { name: "Amend", exact: true }).click();
    await page.getByText("That commit is already on origin. Amending rewrites it, and the branch will need a force push.").waitFor();
    const pushed = git(work, "rev-parse", "HEAD");
    assert.equal(git(work, "log", "-1", "--format=%s"), "Greet the world", "nothing is amended before the confirmation");

    await page.getByRole("button", { name: "Amend anyway" }).click();
    await until(() => git(work, "log", "-1", "--format=%s") === "Greet the whole world", { what: "the amended commit" });
    await status("origin holds old copies of commits you rewrote. A plain push is refused.").waitFor();

    await page.getByRole("button", { name: "Force push" }).click();
    await page.getByText("This replaces 1 commit on origin with your rewritten history. If someone pushed in the meantime, git refuses it.").waitFor();
    assert.equal(git(remote, "rev-parse", "main"), pushed);
    await page.getByRole("button", { name: "Force push anyway" }).click();
    await status("Replaced the branch on origin.").waitFor();
    assert.equal(git(remote, "rev-parse", "main"), git(work, "rev-parse", "HEAD"));
  });

  test("pulls a commit from the remote", async () => {
    await pushFromOther("pulled.txt", "from elsewhere\n");
    await focusWindow();
    // The last action's notice stays on the status line; the button tells what comes next.
    await page.getByRole("button", { name: "Pull", exact: true }).click();
    await status("Pulled from origin.").waitFor();
    assert.equal(existsSync(join(work, "pulled.txt")), true);
  });

  test("syncs a local commit with a remote one", async () => {
    await pushFromOther("theirs.txt", "theirs\n");
    await writeFile(join(work, "mine.txt"), "mine\n");
    git(work, "add", "mine.txt");
    git(work, "commit", "-q", "-m", "Add mine.txt");
    await focusWindow();
    await page.getByRole("button", { name: "Sync", exact: true }).click();
    await status("Synced with origin.").waitFor();
    assert.equal(git(remote, "rev-parse", "main"), git(work, "rev-parse", "HEAD"));
    assert.equal(git(work, "log", "-2", "--format=%s"), "Add mine.txt\nAdd theirs.txt");
  });

  test("lists a commit's files in the history", async () => {
    await page.getByRole("radio", { name: "Commits" }).click();
    const history = page.getByRole("list", { name: "Commits on this branch" });
    const commit = history.getByRole("button", { name: /Greet the whole world/ });
    await commit.waitFor();
    await history.getByText("Not pushed").waitFor({ state: "detached" });
    await commit.click();
    const shortHash = git(work, "rev-parse", "--short=7", "HEAD~3");
    const files = page.getByRole("list", { name: `Files in commit ${shortHash}` });
    await files.getByRole("button", { name: /README\.md/ }).waitFor();
    assert.equal(await files.getByRole("listitem").count(), 1);

    // The commit's file, changed again in the worktree: its tab stages and unstages it.
    const readme = join(work, "README.md");
    await writeFile(readme, "changed again\n");
    await files.getByRole("button", { name: /README\.md/ }).click();
    const toolbar = page.getByRole("toolbar", { name: "File view" });
    await toolbar.getByText(`Commit ${shortHash}`).waitFor();
    await toolbar.getByRole("button", { name: "Stage file", exact: true }).click();
    await toolbar.getByRole("button", { name: "Unstage file", exact: true }).waitFor();
    assert.equal(git(work, "diff", "--cached", "--name-only"), "README.md");
    await page.screenshot({ path: join(ARTIFACTS, "changes-commit-tab-stage.png") }).catch(() => {});
    await toolbar.getByRole("button", { name: "Unstage file", exact: true }).click();
    await toolbar.getByRole("button", { name: "Stage file", exact: true }).waitFor();
    git(work, "checkout", "--", "README.md");
    await page.getByRole("radio", { name: "Changes" }).click();
  });
});
