// Fix with AI in Chromium on the real vesk_ide: a commit refused by a failing pre-commit hook is
// handed to an agent, which starts in a new terminal of the worktree with the instruction to read
// the prompt file. The agent is a fake program on PATH that prints its arguments.
import assert from "node:assert/strict";
import { chmod, mkdir, readFile, stat, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { launchChromium } from "./lib/chromium.mjs";
import { git } from "./lib/git.mjs";
import { ARTIFACTS, freshFolders, installCallSocket, startVesk, until } from "./lib/vesk.mjs";

const HOOK_OUTPUT = "lint: missing semicolon in a.txt";

let vesk;
let browser;
let page;
let repo;

/** The text of the shown terminal, its rows joined (a long line wraps over several rows). */
async function terminalText() {
  const rows = page.locator(".terminal-view .xterm-rows").first();
  if ((await rows.count()) === 0) return "";
  return (await rows.innerText()).replace(/\u00a0/g, " ").replace(/\n/g, "");
}

before(async () => {
  const folders = await freshFolders();
  repo = join(folders.root, "project");
  await mkdir(repo);
  git(repo, "init", "-q", "-b", "main");
  git(repo, "config", "user.name", "Tester");
  git(repo, "config", "user.email", "tester@example.com");
  await writeFile(join(repo, "README.md"), "hello\n");
  git(repo, "add", ".");
  git(repo, "commit", "-q", "-m", "First");
  const hook = join(repo, ".git", "hooks", "pre-commit");
  await writeFile(hook, `#!/bin/sh\necho '${HOOK_OUTPUT}' >&2\nexit 1\n`);
  await chmod(hook, 0o755);

  const bin = join(folders.root, "bin");
  await mkdir(bin);
  await writeFile(join(bin, "claude"), `#!/bin/sh\nfor a in "$@"; do printf 'agent got: %s\\n' "$a"; done\n`);
  await chmod(join(bin, "claude"), 0o755);
  await writeFile(join(folders.home, "config.json"), JSON.stringify({ terminal: { ptyDaemon: false, shell: "/bin/bash" } }));

  vesk = await startVesk({
    folders,
    env: {
      VESK_HEADLESS: "1",
      SHELL: "/bin/bash",
      HOME: folders.home,
      CLAUDE_CONFIG_DIR: join(folders.root, "claude-config"),
      PATH: `${bin}:${process.env.PATH}`,
    },
  });
  // Without WebGL the emulator draws its rows as text, which the test reads.
  browser = await launchChromium();
  page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(`${vesk.address}/`);
  await installCallSocket(page, vesk.token, "setup");
  const added = await page.evaluate((path) => window.__veskCall("add_repo", { path, folderId: null }), repo);
  assert.equal(added.ok, true, JSON.stringify(added.error));
  await page.evaluate((repoId) => window.__veskCall("list_worktrees", { repoId }), added.data.id);
  // Only agents whose hooks are installed are offered.
  const installed = await page.evaluate(() => window.__veskCall("install_hooks", { harness: "claude" }));
  assert.equal(installed.ok, true, JSON.stringify(installed.error));
  assert.equal(installed.data.state, "installed", JSON.stringify(installed.data));

  await page.goto("about:blank");
  await page.goto(`${vesk.address}/#token=${vesk.token}`);
  await page.getByRole("button", { name: "Toggle context panel" }).click();
  await page.getByRole("complementary", { name: "Side panel" }).getByRole("button", { name: /^Changes/ }).click();
  await page.getByRole("radiogroup", { name: "Show" }).waitFor();
});

after(async () => {
  await browser?.close();
  if (vesk) await vesk.dispose();
});

describe("Fix with AI", () => {
  test("a commit refused by its hook starts an agent that reads the prompt file", async () => {
    await writeFile(join(repo, "a.txt"), "a\n");
    git(repo, "add", "a.txt");
    await page.getByRole("group", { name: "Staged changes" }).getByRole("treeitem", { name: "a.txt, added" }).waitFor();
    await page.getByRole("textbox", { name: "Commit summary" }).fill("Add a");
    await page.locator("form").getByRole("button", { name: "Commit", exact: true }).click();
    await page.locator("form").getByText(HOOK_OUTPUT).waitFor();

    const fix = page.getByRole("button", { name: "Fix with AI" });
    assert.equal(await fix.getAttribute("title"), "Starts an agent in this worktree with the error and what to do.");
    await mkdir(ARTIFACTS, { recursive: true });
    await page.screenshot({ path: join(ARTIFACTS, "fix-with-ai.png") });
    await fix.click();
    await page.getByText("Claude Code is on it. Follow it in the new tab.").waitFor();

    const pattern = /agent got: Read (\/\S+\/prompts\/prompt-[0-9a-f-]{36}\.md) and follow the instructions in it\./;
    let match;
    try {
      match = await until(async () => pattern.exec(await terminalText()), { what: "the agent's arguments", timeout: 15000 });
    } catch (error) {
      await page.screenshot({ path: join(ARTIFACTS, "fix-with-ai-failure.png") }).catch(() => {});
      throw new Error(`${error.message}; the terminal reads:\n${await terminalText()}`);
    }
    const promptPath = match[1];
    assert.ok(promptPath.startsWith(join(vesk.folders.home, "prompts")), promptPath);
    const prompt = await readFile(promptPath, "utf8");
    assert.ok(prompt.startsWith("A git commit in this repository failed. Find out why and fix it."), prompt);
    assert.ok(prompt.includes("Commit message that was attempted:\nAdd a\n"), prompt);
    assert.ok(prompt.includes("Staged files:\n- a.txt\n"), prompt);
    assert.ok(prompt.includes(HOOK_OUTPUT), prompt);
    assert.equal((await stat(promptPath)).mode & 0o777, 0o600);
  });
});
