// The file tree and the file editor in Chromium on the real vesk_ide, over a real git worktree:
// create, rename and delete from the tree, Ctrl+P, preview and pinned tabs, autosave to disk, and
// the conflict banner when the file changed outside.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { mkdir, readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { chromium } from "playwright-core";
import { ARTIFACTS, freshFolders, startVesk, until } from "./lib/vesk.mjs";
import { git } from "./lib/git.mjs";

const CHROMIUM = process.env.CHROMIUM ?? "/usr/bin/chromium";

let vesk;
let browser;
let page;
let work;

/** Registers the repository over a socket of its own, as the add-project dialog would. */
async function addRepo(path) {
  const side = await browser.newPage();
  await side.goto(`${vesk.address}/`);
  const answer = await side.evaluate(
    async ([token, repoPath]) => {
      const socket = new WebSocket(`ws://${location.host}/ipc?window=setup`, ["vesk.v1", `vesk-token.${token}`]);
      await new Promise((resolve, reject) => {
        socket.onopen = resolve;
        socket.onerror = reject;
      });
      return new Promise((resolve) => {
        socket.onmessage = (message) => resolve(JSON.parse(message.data));
        socket.send(JSON.stringify({ id: 1, cmd: "add_repo", args: { path: repoPath, folderId: null } }));
      });
    },
    [vesk.token, path],
  );
  assert.equal(answer.ok, true, JSON.stringify(answer.error));
  await side.close();
}

const tree = () => page.getByRole("tree", { name: "Files in the selected worktree" });
const row = (name) => tree().getByRole("treeitem", { name, exact: false }).filter({ hasText: name }).first();
const fileTabs = () => page.getByRole("tablist", { name: "Open files" });
const tabNames = async () => (await fileTabs().getByRole("tab").allTextContents()).map((text) => text.replace("unsaved changes", "").trim());
const onDisk = (path) => readFile(join(work, path), "utf8");

before(async () => {
  const folders = await freshFolders();
  work = join(folders.root, "work");
  git(folders.root, "init", "-q", "-b", "main", work);
  await mkdir(join(work, "src"));
  await writeFile(join(work, "README.md"), "# readme\n");
  await writeFile(join(work, "notes.txt"), "notes\n");
  await writeFile(join(work, "src", "app.txt"), "first line\n");
  git(work, "add", ".");
  git(work, "commit", "-q", "-m", "first");

  vesk = await startVesk({ folders });
  browser = await chromium.launch({ executablePath: CHROMIUM, args: ["--no-sandbox"] });
  await addRepo(work);
  page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(`${vesk.address}/#token=${vesk.token}`);
  await page.getByRole("navigation", { name: "Primary navigation" }).waitFor();
  await until(async () => (await page.getByText("work").count()) > 0, { what: "the project in the sidebar" });
  await page.keyboard.press("Control+Shift+E");
  await row("README.md").waitFor();
});

after(async () => {
  if (page) await page.screenshot({ path: join(ARTIFACTS, "editor.png") }).catch(() => {});
  await browser?.close();
  await vesk?.dispose();
});

describe("the file tree", () => {
  test("creates a file from the toolbar and opens it for editing", async () => {
    await page.getByRole("button", { name: "New file or folder" }).click();
    await page.getByRole("menuitem", { name: "New file" }).click();
    const dialog = page.getByRole("dialog", { name: "New file" });
    await dialog.getByRole("textbox", { name: "Name" }).fill("created.txt");
    await dialog.getByRole("button", { name: "Create" }).click();
    await dialog.waitFor({ state: "detached" });
    await until(() => existsSync(join(work, "created.txt")), { what: "created.txt on disk" });
    await row("created.txt").waitFor();
    assert.deepEqual(await tabNames(), ["created.txt"]);
    // The editor takes the focus once the file has loaded.
    const editor = page.getByRole("textbox", { name: "Editor for created.txt" });
    await until(() => editor.evaluate((element) => element === document.activeElement).catch(() => false), { what: "the editor focused" });
  });

  test("renames and deletes a file through its actions menu", async () => {
    await row("notes.txt").click({ button: "right" });
    await page.getByRole("menu", { name: "Actions for notes.txt" }).getByRole("menuitem", { name: "Rename file" }).click();
    const renameDialog = page.getByRole("dialog", { name: "Rename file" });
    const name = renameDialog.getByRole("textbox", { name: "Name" });
    assert.equal(await name.inputValue(), "notes.txt");
    await name.fill("renamed.txt");
    await renameDialog.getByRole("button", { name: "Rename file" }).click();
    await renameDialog.waitFor({ state: "detached" });
    assert.equal(await onDisk("renamed.txt"), "notes\n");
    assert.equal(existsSync(join(work, "notes.txt")), false);
    await row("renamed.txt").waitFor();

    await row("renamed.txt").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Delete file" }).click();
    const deleteDialog = page.getByRole("dialog", { name: "Delete renamed.txt?" });
    await deleteDialog.getByText("This removes the file from this worktree, not to the Trash.").waitFor();
    await deleteDialog.getByRole("button", { name: "Delete permanently" }).click();
    await deleteDialog.waitFor({ state: "detached" });
    assert.equal(existsSync(join(work, "renamed.txt")), false);
    await row("renamed.txt").waitFor({ state: "detached" });
  });

  test("Ctrl+P focuses the search, which finds files by path", async () => {
    await page.keyboard.press("Control+p");
    const search = page.getByRole("searchbox", { name: "Find files by name or path" });
    assert.equal(await search.evaluate((element) => element === document.activeElement), true);
    await page.keyboard.type("app");
    await row("app.txt").waitFor();
    await page.getByText("1 matching file").waitFor();
    await page.keyboard.press("Escape");
    assert.equal(await search.inputValue(), "");
    await row("README.md").waitFor();
  });
});

describe("the editor", () => {
  test("a click opens a preview that the next preview replaces; a double click pins", async () => {
    await row("README.md").click();
    await until(async () => (await tabNames()).includes("README.md preview"), { what: "README.md as a preview" });
    await row("src").click();
    await row("app.txt").click();
    await until(async () => JSON.stringify(await tabNames()) === JSON.stringify(["created.txt", "app.txt preview"]), {
      what: "app.txt in the preview's place",
    });
    await row("app.txt").dblclick();
    await until(async () => JSON.stringify(await tabNames()) === JSON.stringify(["created.txt", "app.txt"]), { what: "app.txt pinned" });
  });

  test("an edit lands on disk by itself", async () => {
    const editor = page.getByRole("textbox", { name: "Editor for app.txt" });
    await editor.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("typed\n");
    await until(async () => (await onDisk("src/app.txt")) === "first line\ntyped\n", { what: "the autosave on disk" });
    await until(async () => (await page.getByText("unsaved changes").count()) === 0, { what: "a clean tab" });
  });

  test("a file changed outside shows the conflict banner; Overwrite and Reload resolve it", async () => {
    const editor = page.getByRole("textbox", { name: "Editor for app.txt" });
    const banner = page.getByRole("alert").filter({ hasText: "This file changed on disk" });

    await writeFile(join(work, "src", "app.txt"), "from outside\n");
    await editor.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("mine");
    await banner.waitFor();
    await banner.getByText("Saving now would replace the newer version.").waitFor();
    await banner.getByRole("button", { name: "Overwrite" }).click();
    await until(async () => (await onDisk("src/app.txt")) === "first line\ntyped\nmine", { what: "the overwrite on disk" });
    await banner.waitFor({ state: "detached" });

    await writeFile(join(work, "src", "app.txt"), "newer outside\n");
    await editor.click();
    await page.keyboard.type("!");
    await banner.waitFor();
    await banner.getByRole("button", { name: "Reload from disk" }).click();
    await banner.waitFor({ state: "detached" });
    await until(async () => (await editor.textContent()) === "newer outside", { what: "the text from disk" });
    assert.equal(await onDisk("src/app.txt"), "newer outside\n");
  });
});
