// A newcomer's first steps in Chromium against the real vesk_ide at 1280×800, on a machine without
// a git identity (HOME is an empty folder, no system configuration): the first commit of a new
// repository through git's own advice, the drafted-message notice, the editor toolbar beside the
// docked context panel, the Unstaged view after staging, a changed submodule's diff, and the file
// tree's messages for a bad rename and the deletion of a link.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, lstatSync } from "node:fs";
import { mkdir, symlink, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { chromium } from "playwright-core";
import { overlaps, restingBox } from "./lib/boxes.mjs";
import { fakeGh } from "./lib/fake-gh.mjs";
import { GIT_ENV, git, repositoryWithOneCommit } from "./lib/git.mjs";
import { ARTIFACTS, freshFolders, installCallSocket, startVesk, until } from "./lib/vesk.mjs";

const CHROMIUM = process.env.CHROMIUM ?? "/usr/bin/chromium";
// What the program and the user's own git see: no identity anywhere.
const NO_IDENTITY = {
  GIT_CONFIG_GLOBAL: undefined,
  GIT_CONFIG_NOSYSTEM: "1",
  GIT_AUTHOR_NAME: undefined,
  GIT_AUTHOR_EMAIL: undefined,
  GIT_COMMITTER_NAME: undefined,
  GIT_COMMITTER_EMAIL: undefined,
  EMAIL: undefined,
};

let vesk;
let browser;
let page;
let work;
let userHome;

/** git as the user runs it in a terminal on this machine. */
function userGit(cwd, ...args) {
  const env = { ...process.env, ...NO_IDENTITY, HOME: userHome };
  for (const [key, value] of Object.entries(env)) if (value === undefined) delete env[key];
  return execFileSync("git", args, { cwd, env, encoding: "utf8" }).trim();
}

const panel = () => page.getByRole("complementary", { name: "Side panel" });
const form = () => panel().locator("form");
const section = (title) => page.getByRole("group", { name: title });
const toolbar = () => page.getByRole("toolbar", { name: "File view" });
const tree = () => page.getByRole("tree", { name: "Files in the selected worktree" });
const treeRow = (name) => tree().getByRole("treeitem").filter({ hasText: name }).first();


before(async () => {
  const folders = await freshFolders();
  work = join(folders.root, "work");
  userHome = join(folders.root, "user");
  await mkdir(userHome);
  // A new repository without any commit. Git must not guess an identity from the host name, as it
  // would on some machines: the repository asks for a configured one.
  execFileSync("git", ["init", "-q", "-b", "main", work], { env: GIT_ENV });
  git(work, "config", "user.useConfigOnly", "true");
  await writeFile(join(work, "README.md"), "hello\n");
  const tools = await fakeGh(folders.root);

  vesk = await startVesk({ folders, env: { VESK_HEADLESS: "1", HOME: userHome, CLAUDE_CONFIG_DIR: undefined, ...NO_IDENTITY, ...tools.env } });
  browser = await chromium.launch({ executablePath: CHROMIUM, args: ["--no-sandbox"] });
  const side = await browser.newPage();
  await side.goto(`${vesk.address}/`);
  await installCallSocket(side, vesk.token, "first-commit-test");
  const added = await side.evaluate((path) => window.__veskCall("add_repo", { path, folderId: null }), work);
  assert.equal(added.ok, true, JSON.stringify(added.error));
  await side.close();

  page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(`${vesk.address}/#token=${vesk.token}`);
  await page.getByRole("button", { name: "Toggle context panel" }).click();
  await panel().getByRole("button", { name: /^Changes/ }).click();
  await page.getByRole("radiogroup", { name: "Show" }).waitFor();
});

after(async () => {
  await mkdir(ARTIFACTS, { recursive: true });
  if (page) await page.screenshot({ path: join(ARTIFACTS, "first-commit.png") }).catch(() => {});
  await browser?.close();
  await vesk?.dispose();
});

describe("a newcomer's first commit", () => {
  test("git's advice shows whole, and after following it the first commit goes in", async () => {
    await section("Untracked files").getByRole("treeitem", { name: "README.md, untracked" }).waitFor();
    await page.getByRole("button", { name: "Stage README.md" }).click();
    await section("Staged changes").getByRole("treeitem", { name: "README.md, added" }).waitFor();

    // A drafted message carries its notice until the text is no longer the draft.
    await form().getByRole("button", { name: "Generate message with AI" }).click();
    const notice = form().getByText("Drafted with Claude Code. Review it before committing.");
    await notice.waitFor();
    const summary = form().getByRole("textbox", { name: "Commit summary" });
    assert.equal(await summary.inputValue(), "Add the feature");
    await summary.fill("Add the readme");
    await notice.waitFor({ state: "detached" });

    await form().getByRole("button", { name: "Commit", exact: true }).click();
    const advice = form().getByRole("alert").filter({ hasText: "Please tell me who you are" });
    await advice.getByText('git config --global user.email "you@example.com"', { exact: false }).waitFor();
    // Nothing of it is scrolled away: the alert is as tall as its text, and all of it is on screen.
    const sizes = await advice.evaluate((element) => ({ scroll: element.scrollHeight, client: element.clientHeight }));
    assert.ok(sizes.scroll <= sizes.client + 1, JSON.stringify(sizes));
    const box = await advice.boundingBox();
    const lastLine = await advice.getByText("git config --global user.name", { exact: false }).boundingBox();
    assert.ok(lastLine.y + lastLine.height <= box.y + box.height && box.y >= 0 && box.y + box.height <= 800, JSON.stringify({ box, lastLine }));

    userGit(work, "config", "--global", "user.email", "you@example.com");
    userGit(work, "config", "--global", "user.name", "Your Name");
    await form().getByRole("button", { name: "Commit", exact: true }).click();
    await page.getByText("No changes in this worktree.").first().waitFor();
    assert.equal(userGit(work, "log", "--format=%s %ae"), "Add the readme you@example.com");
  });

  test("the editor's Stage and Unstage sit clear of the docked panel, and Unstaged says when nothing is left", async () => {
    await writeFile(join(work, "README.md"), "hello\nworld\n");
    await section("Changes").getByRole("treeitem", { name: "README.md, modified" }).click();
    await toolbar().waitFor();
    const stage = toolbar().getByRole("button", { name: "Stage file", exact: true });
    const panelBox = await restingBox(panel());
    const toggleBox = await page.getByRole("button", { name: "Toggle context panel" }).boundingBox();
    const toolbarBox = await toolbar().boundingBox();
    for (const name of ["Stage file", "Unstage file"]) {
      const button = toolbar().getByRole("button", { name, exact: true });
      await button.waitFor();
      const box = await button.boundingBox();
      assert.ok(!overlaps(box, panelBox) && !overlaps(box, toggleBox), `${name} ${JSON.stringify({ box, panelBox, toggleBox })}`);
      assert.ok(box.x >= toolbarBox.x && box.x + box.width <= toolbarBox.x + toolbarBox.width, `${name} inside the toolbar`);
      // The button takes the click itself: nothing lies over it.
      const hit = await page.evaluate(({ x, y }) => document.elementFromPoint(x, y)?.closest("button")?.textContent, { x: box.x + box.width / 2, y: box.y + box.height / 2 });
      assert.equal(hit, name);
      if (name === "Stage file") await stage.click();
    }

    await toolbar().getByRole("button", { name: "Unstaged", exact: true }).click();
    await page.getByText("No unstaged changes.").waitFor();
    assert.equal(await page.getByText("No changes against HEAD.").count(), 0);
    await toolbar().getByRole("button", { name: "Unstage file", exact: true }).click();
    await section("Changes").getByRole("treeitem", { name: "README.md, modified" }).waitFor();
    userGit(work, "checkout", "--", "README.md");
    await page.getByText("No changes in this worktree.").first().waitFor();
  });

  test("a changed submodule's diff shows its old and new commit and that it is dirty", async () => {
    const lib = join(work, "..", "lib");
    repositoryWithOneCommit(lib);
    git(work, "-c", "protocol.file.allow=always", "submodule", "add", "-q", lib, "sub");
    git(work, "commit", "-q", "-m", "Add the submodule");
    const sub = join(work, "sub");
    const before = git(sub, "rev-parse", "HEAD");
    git(sub, "commit", "-q", "--allow-empty", "-m", "later");
    const now = git(sub, "rev-parse", "HEAD");
    await writeFile(join(sub, "README.md"), "changed inside\n");

    await section("Changes").getByRole("treeitem", { name: "sub, modified" }).click();
    await page.getByText(`Subproject commit ${before}`, { exact: true }).waitFor();
    await page.getByText(`Subproject commit ${now}-dirty`, { exact: true }).waitFor();
    assert.equal(await page.getByText("fatal:", { exact: false }).count(), 0);
  });

  test("the file tree names the file a bad rename target leaves alone and deletes a link but not what it points to", async () => {
    await symlink("README.md", join(work, "readme-link"));
    await page.keyboard.press("Control+Shift+E");
    await treeRow("README.md").waitFor();

    await treeRow("README.md").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Rename file" }).click();
    const rename = page.getByRole("dialog", { name: "Rename file" });
    await rename.getByRole("textbox", { name: "Name" }).fill("../x");
    await rename.getByRole("button", { name: "Rename file" }).click();
    await rename.getByText("not a valid path inside the worktree: README.md").waitFor();
    await rename.getByRole("button", { name: "Cancel" }).click();
    await rename.waitFor({ state: "detached" });

    await treeRow("readme-link").waitFor();
    await treeRow("readme-link").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Delete link" }).click();
    const remove = page.getByRole("dialog", { name: "Delete readme-link?" });
    await remove.getByText("This removes the link from this worktree. What it points to stays.").waitFor();
    await remove.getByRole("button", { name: "Delete permanently" }).click();
    await remove.waitFor({ state: "detached" });
    assert.throws(() => lstatSync(join(work, "readme-link")));
    assert.equal(existsSync(join(work, "README.md")), true);
  });
});
