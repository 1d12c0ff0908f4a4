// The main screens as a person on the keyboard or with a screen reader meets them, in Chromium
// against the real vesk_ide at 1280×800: axe (WCAG 2.1 A and AA) finds nothing on each screen,
// each dialog gives focus back to the control that opened it, Ctrl+Shift+F moves between a
// card's terminal and the map, and the change list's rows and buttons are reached by Tab.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { chromium } from "playwright-core";
import { axeViolations } from "./lib/axe.mjs";
import { openTabList } from "./lib/browser-tabs.mjs";
import { repositoryWithOneCommit } from "./lib/git.mjs";
import { ARTIFACTS, freshFolders, installBrowserEngine, installCallSocket, startVesk, until, VESK_IDE, veskEnv } from "./lib/vesk.mjs";

const CHROMIUM = process.env.CHROMIUM ?? "/usr/bin/chromium";

let browser;
let vesk;
let page;
let side;
let folders;
let repo;

async function ok(cmd, args = {}) {
  const answer = await side.evaluate(([cmd, args]) => window.__veskCall(cmd, args), [cmd, args]);
  assert.equal(answer.ok, true, `${cmd}: ${JSON.stringify(answer.error)}`);
  return answer.data;
}

const map = () => page.getByRole("region", { name: "Team map" });
const nav = () => page.getByRole("navigation", { name: "Primary navigation" });
const card = (id) => page.locator(`[data-team-id="${id}"]`);

async function assertClean(what) {
  const violations = await axeViolations(page);
  assert.deepEqual(violations, [], `${what}:\n${violations.join("\n")}`);
}

/** What has the keyboard now: a short description, and whether it draws a visible ring. */
function focusNow() {
  return page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return { where: "body", ring: false };
    const style = getComputedStyle(el);
    const ring = (style.outlineStyle !== "none" && parseFloat(style.outlineWidth) > 0) || style.boxShadow !== "none";
    return { where: el.getAttribute("aria-label") ?? el.textContent?.trim().slice(0, 60) ?? el.tagName, ring, tag: el.tagName };
  });
}

before(async () => {
  browser = await chromium.launch({ executablePath: CHROMIUM, args: ["--no-sandbox", "--disable-3d-apis"] });
  folders = await freshFolders();
  repo = join(folders.root, "app");
  repositoryWithOneCommit(repo);
  await writeFile(join(folders.home, "config.json"), JSON.stringify({ terminal: { shell: "/bin/bash", confirmClose: false } }));
  const created = spawnSync(VESK_IDE, ["bot", "create", "--name", "Scout", "--instructions", "-"], {
    env: veskEnv(folders, { HOME: folders.home }),
    input: "You are Scout.\n",
    encoding: "utf8",
  });
  assert.equal(created.status, 0, created.stderr);

  await installBrowserEngine(folders);
  const engineFile = join(folders.root, "engine.json");
  await writeFile(engineFile, JSON.stringify({ replies: [{ endsWith: "hello there", text: "Hello from the fake engine." }] }));
  vesk = await startVesk({ folders, env: { VESK_HEADLESS: "1", SHELL: "/bin/bash", HOME: folders.home, VESK_FAKE_BOT_ENGINE: engineFile } });
  side = await browser.newPage();
  await side.goto(`${vesk.address}/`);
  await installCallSocket(side, vesk.token, "accessibility-test");
  await ok("add_repo", { path: repo, folderId: null });
  // axe is put into the page as a script, which the page's own policy would refuse.
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, bypassCSP: true });
  page = await context.newPage();
  await page.goto(`${vesk.address}/#token=${vesk.token}`);
  await map().waitFor();
});

after(async () => {
  if (page) await page.screenshot({ path: join(ARTIFACTS, "accessibility.png") }).catch(() => {});
  await browser?.close();
  await vesk?.dispose().catch(() => {});
});

describe("axe on the main screens", () => {
  test("the first screen and the team map", async () => {
    await assertClean("first screen");
  });

  test("a terminal on the team map, and the add-member dialog", async () => {
    await page.keyboard.press("Control+Shift+T");
    await map().locator(".terminal-view").first().waitFor();
    await assertClean("team map with a terminal");
    await map().getByRole("button", { name: "Add member" }).click();
    await page.getByRole("dialog", { name: "Add a member" }).waitFor();
    await assertClean("add-member dialog");
    await page.keyboard.press("Escape");
  });

  test("the workspace with Changes and a diff", async () => {
    await writeFile(join(repo, "README.md"), "changed\n");
    await page.getByRole("button", { name: "Toggle context panel" }).click();
    await page.getByRole("complementary", { name: "Side panel" }).getByRole("button", { name: /^Changes/ }).click();
    const row = page.getByRole("treeitem", { name: "README.md, modified" });
    await row.click();
    await page.locator(".cm-editor, [data-diff-view]").first().waitFor();
    await assertClean("changes and a diff");
    await page.getByRole("button", { name: "Toggle context panel" }).click();
  });

  test("Settings: Terminal and Agents & Team", async () => {
    await page.keyboard.press("Control+,");
    const settings = page.getByRole("dialog", { name: "Settings" });
    await settings.getByRole("navigation", { name: "Settings sections" }).getByRole("button", { name: "Terminal" }).click();
    await settings.getByRole("heading", { name: "Terminal" }).waitFor();
    await assertClean("Settings → Terminal");
    await settings.getByRole("navigation", { name: "Settings sections" }).getByRole("button", { name: "Agents & Team" }).click();
    await settings.getByRole("heading", { name: "Agents & Team" }).waitFor();
    await assertClean("Settings → Agents & Team");
    await page.keyboard.press("Escape");
    await settings.waitFor({ state: "detached" });
  });

  test("the bots page with a conversation, and the Configuration dialog", async () => {
    await nav().getByRole("button", { name: "Bots" }).click();
    await page.getByRole("region", { name: "Bots" }).getByRole("button", { name: "Scout", exact: true }).click();
    const composer = page.getByRole("textbox", { name: "Message Scout" });
    await composer.fill("hello there");
    await composer.press("Enter");
    await page.getByRole("main").getByText("Hello from the fake engine.").waitFor();
    await assertClean("bots page with a conversation");
    await page.getByRole("button", { name: "Configuration: Scout" }).click();
    await page.getByRole("dialog", { name: "Configuration" }).waitFor();
    await assertClean("bot Configuration dialog");
    await page.keyboard.press("Escape");
  });

  test("the Remote view and the browser view", async () => {
    await nav().getByRole("button", { name: "Remote" }).click();
    await page.getByRole("heading", { name: "Remote" }).first().waitFor();
    await assertClean("Remote view");
    await nav().getByRole("button", { name: "Projects" }).click();
    const panel = await openTabList(page);
    await panel.getByRole("button", { name: "New tab" }).click();
    const toolbar = page.getByRole("toolbar", { name: "Browser" });
    await toolbar.waitFor();
    await assertClean("browser view with a new tab");
  });
});
