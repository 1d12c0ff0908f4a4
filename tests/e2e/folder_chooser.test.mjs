// A new user's road in a browser tab against the real windowless vesk_ide, with no scripted
// dialogs: projects are added and created through the folder chooser the page draws, a performance
// capture is saved through the save chooser it draws, and a program killed under the page leaves a
// notice that it has stopped instead of a live-looking page.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { mkdir, readdir, readFile, symlink, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { chromium } from "playwright-core";
import { repositoryWithOneCommit } from "./lib/git.mjs";
import { freshFolders, installCallSocket, startVesk, until } from "./lib/vesk.mjs";

const CHROMIUM = process.env.CHROMIUM ?? "/usr/bin/chromium";

let browser;

before(async () => {
  browser = await chromium.launch({ executablePath: CHROMIUM, args: ["--no-sandbox"] });
});

after(async () => {
  await browser?.close();
});

/**
 * A windowless vesk_ide whose user home is `<root>/me`, holding code/alpha and code/beta (git
 * repositories), code/.secret, code/notes.txt and code/elsewhere, a link to a folder outside;
 * `config` is its settings file.
 */
async function openApp(t, config = null) {
  const folders = await freshFolders();
  if (config) await writeFile(join(folders.home, "config.json"), JSON.stringify(config));
  const me = join(folders.root, "me");
  const code = join(me, "code");
  for (const folder of ["alpha", "beta", ".secret"]) await mkdir(join(code, folder), { recursive: true });
  repositoryWithOneCommit(join(code, "alpha"));
  repositoryWithOneCommit(join(code, "beta"));
  await writeFile(join(code, "notes.txt"), "not a folder\n");
  await mkdir(join(folders.root, "outside", "private"), { recursive: true });
  await symlink(join(folders.root, "outside"), join(code, "elsewhere"));
  const vesk = await startVesk({ folders, env: { VESK_HEADLESS: "1", HOME: me, VESK_FAKE_DIALOG: undefined } });
  t.after(() => vesk.dispose());
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  t.after(() => context.close());
  const page = await context.newPage();
  await page.goto(`${vesk.address}/#token=${vesk.token}`);
  await page.getByRole("navigation", { name: "Primary navigation" }).waitFor();
  return { page, vesk, me, code };
}

async function openAddProject(page) {
  await page.getByRole("button", { name: "Add to workspace" }).click();
  await page.getByRole("menuitem", { name: "Add project" }).click();
  return page.getByRole("dialog", { name: "Add project" });
}

/** The folder buttons the chooser shows for the folder it has open. */
async function shownFolders(chooser, path) {
  const list = chooser.getByRole("region", { name: `Folders in ${path}` });
  await list.waitFor();
  return (await list.getByRole("listitem").allTextContents()).map((text) => text.replace(/\s+/g, " ").trim());
}

describe("the page's folder chooser", () => {
  test("adds projects through clicked folders and a typed, completed path", async (t) => {
    const { page, me, code } = await openApp(t);

    await (await openAddProject(page)).getByRole("button", { name: /Browse project/ }).click();
    const chooser = page.getByRole("dialog", { name: "Choose a folder" });
    // It starts at home, the first place.
    assert.deepEqual(await shownFolders(chooser, me), ["code"]);
    assert.deepEqual(await chooser.getByRole("navigation", { name: "Places" }).getByRole("button").allInnerTexts(), ["Home"]);
    await chooser.getByRole("button", { name: "code", exact: true }).click();
    // Folders only, hidden ones left out; the link is shown but cannot be opened.
    assert.deepEqual(await shownFolders(chooser, code), ["alpha", "beta", "elsewhere (link)"]);
    assert.equal(await chooser.getByRole("button", { name: "elsewhere" }).count(), 0);
    await chooser.getByLabel("Show hidden folders").check();
    await until(async () => (await shownFolders(chooser, code)).includes(".secret"), { what: "the hidden folder" });
    await chooser.getByRole("button", { name: "alpha", exact: true }).click();
    await shownFolders(chooser, join(code, "alpha"));
    await chooser.getByRole("button", { name: "Choose this folder" }).click();
    await chooser.waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Collapse alpha" }).waitFor();

    await (await openAddProject(page)).getByRole("button", { name: /Browse project/ }).click();
    // The chosen folder is a recent place now, and the chooser starts there.
    await shownFolders(chooser, join(code, "alpha"));
    assert.deepEqual(await chooser.getByRole("navigation", { name: "Places" }).getByRole("button").allInnerTexts(), ["Home", "alpha"]);
    const path = chooser.getByLabel("Folder path");
    await path.fill(join(code, "missing"));
    await path.press("Enter");
    await chooser.getByRole("alert").getByText(`There is no folder at ${join(code, "missing")}.`).waitFor();
    await path.fill(join(code, "b"));
    await chooser.getByRole("list", { name: "Matching folders" }).getByRole("button", { name: "beta" }).waitFor();
    await path.press("Tab");
    assert.equal(await path.inputValue(), `${join(code, "beta")}/`);
    await path.press("Enter");
    await shownFolders(chooser, join(code, "beta"));
    await chooser.getByRole("button", { name: "Choose this folder" }).click();
    await page.getByRole("button", { name: "Collapse beta" }).waitFor();
  });

  test("cancelled from the keyboard, Browse project's chooser gives the keyboard back to what opened the dialog", async (t) => {
    const { page, me } = await openApp(t);
    const add = page.getByRole("button", { name: "Add to workspace" });
    for (const cancel of ["Escape", "Cancel"]) {
      await add.focus();
      await page.keyboard.press("Enter");
      await page.getByRole("menuitem", { name: "Add project" }).press("Enter");
      await page.getByRole("dialog", { name: "Add project" }).getByRole("button", { name: /Browse project/ }).press("Enter");
      const chooser = page.getByRole("dialog", { name: "Choose a folder" });
      await shownFolders(chooser, me);
      if (cancel === "Escape") await page.keyboard.press("Escape");
      else await chooser.getByRole("button", { name: "Cancel" }).press("Enter");
      await chooser.waitFor({ state: "detached" });
      await until(() => add.evaluate((element) => element === document.activeElement), { what: `Add to workspace focused after ${cancel}` });
    }
  });

  test("Create new project takes its location from the chooser", async (t) => {
    const { page, me } = await openApp(t);
    await mkdir(join(me, "work"));

    await (await openAddProject(page)).getByRole("button", { name: /Create new project/ }).click();
    const step = page.getByRole("dialog", { name: "Create new project" });
    await step.getByLabel("Project name").fill("fresh");
    await step.getByRole("button", { name: "Choose folder…" }).click();
    const chooser = page.getByRole("dialog", { name: "Choose a folder" });
    await shownFolders(chooser, me);
    // Cancelling answers no folder and leaves the step as it was, with the keyboard back on the
    // button that opened the chooser; so does Escape.
    const opener = step.getByRole("button", { name: "Choose folder…" });
    const openerFocused = () => opener.evaluate((element) => element === document.activeElement);
    await chooser.getByRole("button", { name: "Cancel" }).click();
    await step.getByText("No folder chosen").waitFor();
    await until(openerFocused, { what: "the opener focused after Cancel" });
    await opener.press("Enter");
    await shownFolders(chooser, me);
    await page.keyboard.press("Escape");
    await chooser.waitFor({ state: "detached" });
    await until(openerFocused, { what: "the opener focused after Escape" });
    await step.getByRole("button", { name: "Choose folder…" }).click();
    await chooser.getByRole("button", { name: "work", exact: true }).click();
    await shownFolders(chooser, join(me, "work"));
    await chooser.getByRole("button", { name: "Choose this folder" }).click();
    await step.getByText(join(me, "work"), { exact: true }).waitFor();
    await step.getByRole("button", { name: "Create project" }).click();
    await page.getByRole("button", { name: "Collapse fresh" }).waitFor();
    assert.ok(existsSync(join(me, "work", "fresh", ".git")), "the repository is made in the chosen folder");
  });
});

describe("the page's save chooser", () => {
  test("a performance capture is exported where the chooser names, and a cancel writes nothing", async (t) => {
    const { page, vesk, me, code } = await openApp(t, { usage: { visible: false }, performance: { enabled: true } });
    const control = page.getByRole("contentinfo", { name: "Status bar" }).getByRole("group", { name: "Performance capture" });
    await control.getByRole("button", { name: "Start recording" }).click();
    await installCallSocket(page, vesk.token, "save-chooser-test");
    await until(async () => (await page.evaluate(() => window.__veskCall("performance_status", {}))).data?.hasData, { what: "a sample" });

    await control.getByRole("button", { name: "Stop and export" }).click();
    const chooser = page.getByRole("dialog", { name: "Save as" });
    await shownFolders(chooser, me);
    const name = chooser.getByLabel("File name");
    assert.match(await name.inputValue(), /^vesk-performance-\d{8}T\d{6}Z\.json$/);
    await chooser.getByRole("button", { name: "Cancel" }).click();
    await chooser.waitFor({ state: "detached" });
    // Cancelled: the capture keeps its rows, nothing is said and nothing is written.
    await control.getByRole("button", { name: "Export capture" }).waitFor();
    assert.deepEqual(await readdir(me), ["code"]);
    assert.equal(await page.getByText("Performance report saved").count(), 0);

    await control.getByRole("button", { name: "Export capture" }).click();
    await chooser.getByRole("button", { name: "code", exact: true }).click();
    await shownFolders(chooser, code);
    const save = chooser.getByRole("button", { name: "Save" });
    for (const [typed, problem] of [
      ["", "Type a name for the file."],
      ["alpha/report.json", "A file name cannot hold “/”. Open the folder above instead."],
    ]) {
      await name.fill(typed);
      await save.click();
      await chooser.getByRole("alert").getByText(problem).waitFor();
    }
    // A file that is there is replaced only when the user says so.
    await name.fill("notes.txt");
    await save.click();
    const replace = page.getByRole("alertdialog", { name: "Save as" });
    await replace.getByText(`A file named “notes.txt” already exists in ${code}. Replace it?`).waitFor();
    await replace.getByRole("button", { name: "Keep it" }).click();
    await replace.waitFor({ state: "detached" });
    assert.equal(await readFile(join(code, "notes.txt"), "utf8"), "not a folder\n");
    await save.click();
    await replace.getByRole("button", { name: "Replace" }).click();
    await page.getByText("Performance report saved").waitFor();
    await chooser.waitFor({ state: "detached" });
    assert.equal(JSON.parse(await readFile(join(code, "notes.txt"), "utf8")).schema_version, 2);
    await control.getByRole("button", { name: "Start recording" }).waitFor();
  });
});

describe("a stopped program", () => {
  test("after kill -9 the page says Vesk has stopped and offers no actions", async (t) => {
    const { page, vesk } = await openApp(t);
    const add = page.getByRole("button", { name: "Add to workspace" });
    await add.waitFor();

    vesk.proc.kill("SIGKILL");
    await vesk.exited;
    const notice = page.getByRole("alertdialog", { name: "Vesk has stopped" });
    await notice.waitFor();
    await notice.getByText(/prints the address to open/).waitFor();
    assert.equal(await add.count(), 0, "the page's buttons are no longer offered");
    assert.equal(await page.locator("#root").getAttribute("inert"), "", "the page takes no input");
  });
});
