// The main screens as a person on the keyboard or with a screen reader meets them, in Chromium
// against the real vesk_ide at 1280×800: axe (WCAG 2.1 A and AA) finds nothing on each screen,
// a bot's row says its preview once, the bot Configuration dialog keeps its foot in view, each
// dialog gives focus back to the control that opened it, Ctrl+Shift+F moves between a card's
// terminal and the map, and the change list's rows and buttons are reached by Tab.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { axeViolations } from "./lib/axe.mjs";
import { inside, restingBox } from "./lib/boxes.mjs";
import { bridgePage, launchChromium } from "./lib/chromium.mjs";
import { repositoryWithOneCommit } from "./lib/git.mjs";
import { ARTIFACTS, botFromShell, freshFolders, installBrowserEngine, startVesk, until } from "./lib/vesk.mjs";

let browser;
let vesk;
let page;
let ok;
let folders;
let repo;

const map = () => page.getByRole("region", { name: "Team map" });
const nav = () => page.getByRole("navigation", { name: "Primary navigation" });

/** Opens the side panel on one of its sections, whatever it showed before. */
async function openSection(name) {
  const toggle = page.getByRole("button", { name: "Toggle context panel" });
  if ((await toggle.getAttribute("aria-expanded")) !== "true") await toggle.click();
  const panel = page.getByRole("complementary", { name: "Side panel" });
  const back = panel.getByRole("button", { name: "Back to context" });
  const section = panel.getByRole("button", { name });
  await back.or(section).first().waitFor();
  if (await back.isVisible()) await back.click();
  await section.click();
  return panel;
}

async function assertClean(what) {
  const violations = await axeViolations(page);
  assert.deepEqual(violations, [], `${what}:\n${violations.join("\n")}`);
}

/** The landmarks a screen reader lists: one main, and every complementary one named. */
async function assertLandmarks(what) {
  assert.equal(await page.getByRole("main").count(), 1, `${what}: one main landmark`);
  for (const aside of await page.getByRole("complementary").all()) {
    const named = await aside.evaluate((element) => Boolean(element.getAttribute("aria-label") || element.getAttribute("aria-labelledby")));
    assert.ok(named, `${what}: a complementary landmark without a name: ${await aside.evaluate((element) => element.outerHTML.slice(0, 120))}`);
  }
}

before(async () => {
  browser = await launchChromium();
  folders = await freshFolders();
  repo = join(folders.root, "app");
  repositoryWithOneCommit(repo);
  execFileSync("git", ["-C", repo, "config", "user.name", "Tester"]);
  execFileSync("git", ["-C", repo, "config", "user.email", "tester@example.com"]);
  await writeFile(join(folders.home, "config.json"), JSON.stringify({ terminal: { shell: "/bin/bash", confirmClose: false } }));
  botFromShell(folders, "Scout");

  await installBrowserEngine(folders);
  const engineFile = join(folders.root, "engine.json");
  await writeFile(engineFile, JSON.stringify({ replies: [{ endsWith: "hello there", text: "Hello from the fake engine." }] }));
  vesk = await startVesk({ folders, env: { VESK_HEADLESS: "1", SHELL: "/bin/bash", HOME: folders.home, VESK_FAKE_BOT_ENGINE: engineFile } });
  ({ ok } = await bridgePage(browser, vesk, "accessibility-test"));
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
    await assertLandmarks("first screen");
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

  test("the side panel's overview with the shell among its agents", async () => {
    const toggle = page.getByRole("button", { name: "Toggle context panel" });
    if ((await toggle.getAttribute("aria-expanded")) !== "true") await toggle.click();
    const panel = page.getByRole("complementary", { name: "Side panel" });
    const back = panel.getByRole("button", { name: "Back to context" });
    if (await back.isVisible()) await back.click();
    await panel.getByRole("region", { name: "Agents" }).getByRole("button").first().waitFor();
    await assertClean("side panel's overview with an agent");
  });

  test("the workspace with Changes and a diff", async () => {
    await writeFile(join(repo, "README.md"), "changed\n");
    await openSection(/^Changes/);
    const row = page.getByRole("treeitem", { name: "README.md, modified" });
    await row.click();
    await page.locator(".cm-editor, [data-diff-view]").first().waitFor();
    await assertClean("changes and a diff");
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
    // The bot's row says its preview once.
    const row = page.getByRole("region", { name: "Bots" }).getByRole("button", { name: "Scout", exact: true });
    const said = await until(async () => {
      const text = await row.ariaSnapshot();
      return text.includes("Hello from the fake engine.") && text;
    }, { what: "the bot row's preview" });
    assert.equal(said.split("Hello from the fake engine.").length, 2, said);
    await assertClean("bots page with a conversation");
    await assertLandmarks("bots page with a conversation");
    await page.getByRole("button", { name: "Configuration: Scout" }).click();
    const dialog = page.getByRole("dialog", { name: "Configuration" });
    await dialog.waitFor();
    await assertClean("bot Configuration dialog");
    // At 1280×800 the dialog's foot, with "Delete bot", is whole in view, under the scrolled rows.
    const remove = dialog.getByRole("button", { name: "Delete bot" });
    const [frame, button] = [await restingBox(dialog), await restingBox(remove)];
    assert.ok(inside(button, frame) && inside(button, { x: 0, y: 0, width: 1280, height: 800 }), `Delete bot at ${JSON.stringify(button)}, the dialog at ${JSON.stringify(frame)}`);
    await page.keyboard.press("Escape");
  });

});

/** Whether `locator` has the keyboard and draws a ring a person can see. */
async function hasVisibleFocus(locator) {
  return locator.evaluate((el) => {
    if (el !== document.activeElement) return `focus is on ${document.activeElement?.outerHTML.slice(0, 120) ?? "nothing"}`;
    const style = getComputedStyle(el);
    const ring = (style.outlineStyle !== "none" && parseFloat(style.outlineWidth) > 0) || style.boxShadow !== "none";
    return ring ? true : "no visible ring";
  });
}

/** Opens a dialog from `opener` by the keyboard, closes it with Escape, and answers where focus is. */
async function escapeReturnsTo(opener, dialog, expected = opener) {
  // A screen that draws itself again while it loads can replace the opener: focus it until it holds.
  await until(async () => {
    await opener.focus();
    return (await opener.evaluate((el) => el === document.activeElement)) || null;
  }, { what: "focus on the opener", timeout: 10000 });
  await page.keyboard.press("Enter");
  await dialog.waitFor();
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });
  await until(async () => (await expected.evaluate((el) => el === document.activeElement)) || null, { what: "focus back on the opener", timeout: 3000 }).catch(() => {});
  assert.equal(await hasVisibleFocus(expected), true);
  // Focus given back after Escape brings no tooltip over the page.
  await new Promise((done) => setTimeout(done, 400));
  assert.equal(await page.getByRole("tooltip").count(), 0, "no tooltip after Escape");
}

describe("the keyboard", () => {
  test("each dialog gives focus back to what opened it", async () => {
    await nav().getByRole("button", { name: "Projects" }).click();
    await page.getByText("main", { exact: true }).first().click();
    await map().waitFor();
    await escapeReturnsTo(map().getByRole("button", { name: "Add member" }), page.getByRole("dialog", { name: "Add a member" }));
    await escapeReturnsTo(map().getByRole("button", { name: "Find a node" }), page.getByRole("dialog", { name: "Find a node" }));
    await escapeReturnsTo(nav().getByRole("button", { name: "Settings" }), page.getByRole("dialog", { name: "Settings" }));
    // A project's actions show while its row has the keyboard.
    await page.getByRole("button", { name: "Collapse app" }).focus();
    await escapeReturnsTo(page.getByRole("button", { name: "New worktree" }).first(), page.getByRole("dialog", { name: "New worktree" }));

    // From a menu item: back to the menu's button.
    const add = page.getByRole("button", { name: "Add to workspace" });
    await add.focus();
    await page.keyboard.press("Enter");
    await page.getByRole("menuitem", { name: "Add project" }).press("Enter");
    const addProject = page.getByRole("dialog", { name: "Add project" });
    await addProject.waitFor();
    await page.keyboard.press("Escape");
    await addProject.waitFor({ state: "detached" });
    await until(async () => (await add.evaluate((el) => el === document.activeElement)) || null, { what: "focus on Add to workspace", timeout: 3000 }).catch(() => {});
    assert.equal(await hasVisibleFocus(add), true);

    // The folder chooser, opened from a dialog: back to its button there.
    await add.focus();
    await page.keyboard.press("Enter");
    await page.getByRole("menuitem", { name: "Add project" }).press("Enter");
    await addProject.getByRole("button", { name: /Create new project/ }).press("Enter");
    const step = page.getByRole("dialog", { name: "Create new project" });
    await escapeReturnsTo(step.getByRole("button", { name: "Choose folder…" }), page.getByRole("dialog", { name: "Choose a folder" }));
    await page.keyboard.press("Escape");
    await step.waitFor({ state: "detached" });

    await nav().getByRole("button", { name: "Remote" }).click();
    await escapeReturnsTo(page.getByRole("button", { name: "Add host" }).first(), page.getByRole("dialog"));
    await nav().getByRole("button", { name: "Projects" }).click();
  });

  test("Ctrl+Shift+F moves between a card's terminal and the map, and Tab stays with the shell", async () => {
    await map().waitFor();
    const terminal = map().locator(".terminal-view").first();
    await terminal.waitFor();
    const cardOf = terminal.locator("xpath=ancestor::*[@data-team-id][1]");
    await cardOf.focus();
    await page.keyboard.press("Control+Shift+F");
    await until(() => terminal.evaluate((el) => el.contains(document.activeElement)) || null, { what: "focus in the terminal" });
    await page.keyboard.press("Tab");
    assert.equal(await terminal.evaluate((el) => el.contains(document.activeElement)), true, "Tab goes to the shell");
    // The open card's header bar holds the role and its buttons, and no text beside them.
    const bar = cardOf.getByRole("button", { name: "Close terminal" }).locator("..");
    const role = await cardOf.evaluate((el) => el.getAttribute("aria-label").split(", ")[0]);
    assert.equal((await bar.innerText()).trim(), role);
    await page.keyboard.press("Control+Shift+F");
    await until(() => cardOf.evaluate((el) => el === document.activeElement) || null, { what: "focus on the card", timeout: 3000 }).catch(async (e) => {
      throw new Error(`${e.message}: ${await page.evaluate(() => document.activeElement?.outerHTML.slice(0, 200))}`);
    });
    assert.equal(await hasVisibleFocus(cardOf), true);
  });

  test("a change row, its buttons and S are reached from the keyboard", async () => {
    await writeFile(join(repo, "README.md"), "changed again\n");
    // The side panel's overview: a section opened from the keys puts them on its back button, and
    // going back puts them on the section's entry.
    await openSection(/^Changes/);
    const panel = page.getByRole("complementary", { name: "Side panel" });
    await panel.getByRole("button", { name: "Back to context" }).click();
    const entry = panel.getByRole("button", { name: /^Changes/ });
    await entry.focus();
    await page.keyboard.press("Enter");
    const back = panel.getByRole("button", { name: "Back to context" });
    await until(() => back.evaluate((el) => el === document.activeElement) || null, { what: "focus on Back to context" });
    await page.keyboard.press("Enter");
    await until(() => entry.evaluate((el) => el === document.activeElement) || null, { what: "focus on the Changes entry" });
    await page.keyboard.press("Enter");
    const row = page.getByRole("treeitem", { name: "README.md, modified" });
    // Reached by the keyboard, from the section's last button.
    await row.focus();
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Tab");
    assert.equal(await hasVisibleFocus(row), true);
    assert.match((await row.getAttribute("title")) ?? "", /S to stage/);
    await page.keyboard.press("Tab");
    assert.equal(await hasVisibleFocus(row.getByRole("button", { name: "Discard README.md" })), true);
    await page.keyboard.press("Tab");
    assert.equal(await hasVisibleFocus(row.getByRole("button", { name: "Stage README.md" })), true);
    await row.focus();
    await page.keyboard.press("s");
    const staged = page.getByRole("group", { name: "Staged changes" }).getByRole("treeitem", { name: "README.md, modified" });
    await staged.waitFor();
    await until(() => staged.evaluate((el) => el === document.activeElement) || null, { what: "focus on the staged row" });
    await page.getByRole("textbox", { name: "Commit summary" }).fill("Change the readme");
    await page.keyboard.press("Enter");
    await page.getByText("No changes in this worktree.").waitFor();
    await until(() => page.getByRole("textbox", { name: "Commit summary" }).evaluate((el) => el === document.activeElement) || null, { what: "focus back on the summary" });
  });
});

describe("axe on the Remote and browser views", () => {
  test("the Remote view and the browser view", async () => {
    await nav().getByRole("button", { name: "Remote" }).click();
    await page.getByRole("heading", { name: "Remote" }).first().waitFor();
    await assertClean("Remote view");
    await nav().getByRole("button", { name: "Projects" }).click();
    const panel = await openSection("Browser");
    await panel.getByRole("button", { name: "New tab" }).press("Enter");
    const toolbar = page.getByRole("toolbar", { name: "Browser" });
    await toolbar.waitFor();
    const address = toolbar.getByRole("textbox", { name: "Web address" });
    await until(() => address.evaluate((el) => el === document.activeElement) || null, { what: "the keyboard in the new tab's address field" });
    await assertClean("browser view with a new tab");
  });
});
