// The real window under Xvfb with openbox and the real browser engine host: choosing a worktree in
// the sidebar closes the page view. The controls are pressed where a Chromium page of the same
// front end and size shows them.
import assert from "node:assert/strict";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { launchChromium } from "./lib/chromium.mjs";
import { repositoryWithOneCommit } from "./lib/git.mjs";
import { openBridge } from "./lib/headless-view.mjs";
import { ARTIFACTS, freshFolders, installBrowserEngine, removeFolder, startVesk, until } from "./lib/vesk.mjs";
import { countColour, readScreen, startTestDisplay, writePng } from "./lib/xvfb.mjs";

const LOGO_ORANGE = [0xf0, 0x97, 0x4b];
const WHITE = [255, 255, 255];
let folders;
let display;
let vesk;
let browser;

before(async () => {
  folders = await freshFolders();
  await installBrowserEngine(folders);
  display = await startTestDisplay(folders);
  vesk = await startVesk({ folders, env: display.windowEnv() });
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  await vesk?.stop();
  await display?.stop();
  if (folders) await removeFolder(folders.root);
});

test("choosing a worktree in the sidebar closes the page view", async () => {
  const bridge = await openBridge(vesk);
  for (const name of ["alpha", "beta"]) {
    repositoryWithOneCommit(join(folders.root, name));
    await bridge.call("add_repo", { path: join(folders.root, name), folderId: null });
  }
  const id = await until(() => display.xdotool("search", "--name", "^Vesk$").catch(() => ""), { what: "the Vesk window" });
  await until(async () => countColour(await readScreen(display.framebuffer), LOGO_ORANGE) > 200, { what: "the front end", timeout: 60000, interval: 500 });
  const area = await display.area(id);

  // The same front end at the window's size says where its controls are.
  const mirror = await browser.newPage({ viewport: { width: area.width, height: area.height } });
  await mirror.goto(`${vesk.address}/#token=${vesk.token}`);
  const row = (name) =>
    mirror.getByRole("listitem").filter({ has: mirror.getByRole("button", { name: `Collapse ${name}` }) }).getByRole("button", { name: /^main/ }).first();
  const spots = {};
  const spot = async (name, locator) => {
    await locator.waitFor();
    // Measured once the panel's sections have settled.
    const box = await until(async () => {
      const first = await locator.boundingBox();
      await new Promise((done) => setTimeout(done, 700));
      const second = await locator.boundingBox();
      return JSON.stringify(first) === JSON.stringify(second) ? second : null;
    }, { what: `where ${name} is` });
    spots[name] = [Math.round(area.x + box.x + box.width / 2), Math.round(area.y + box.y + box.height / 2)];
  };
  await spot("alpha", row("alpha"));
  await spot("beta", row("beta"));
  await row("alpha").click();
  const panel = mirror.getByRole("complementary", { name: "Side panel" });
  await spot("panel", panel.getByRole("button", { name: "Toggle context panel" }));
  await panel.getByRole("button", { name: "Toggle context panel" }).click();
  await spot("browser", panel.getByRole("button", { name: "Browser", exact: true }));
  await panel.getByRole("button", { name: "Browser", exact: true }).click();
  await spot("newTab", panel.getByRole("button", { name: "New tab" }));
  await mirror.close();

  const press = async (name) => {
    await display.xdotool("mousemove", String(spots[name][0]), String(spots[name][1]));
    await display.xdotool("click", "1");
  };
  const white = async () => countColour(await readScreen(display.framebuffer), WHITE, 2);
  for (const name of ["alpha", "panel", "browser", "newTab"]) {
    await press(name);
    await new Promise((done) => setTimeout(done, 1500));
  }
  // alpha's new tab (a blank page) fills the page area.
  await until(async () => (await white()) > 200_000, { what: "alpha's blank page in the view", timeout: 60000, interval: 300 }).catch(async (error) => {
    await writePng(join(ARTIFACTS, "browser-window-worktree-failed.png"), await readScreen(display.framebuffer));
    throw error;
  });
  const pages = await bridge.call("browser_pages");
  assert.equal(pages.length, 1);
  assert.equal(pages[0].owner.worktreePath, join(folders.root, "alpha"));

  // Choosing beta closes the browser view: none of alpha's page is left on the screen, and choosing
  // alpha again shows its team, not the page, which stays open among alpha's tabs.
  await press("beta");
  await until(async () => (await white()) < 20_000, { what: "the view closed", timeout: 30000, interval: 300 }).catch(async (error) => {
    await writePng(join(ARTIFACTS, "browser-window-worktree-failed.png"), await readScreen(display.framebuffer));
    throw error;
  });
  await writePng(join(ARTIFACTS, "browser-window-worktree.png"), await readScreen(display.framebuffer));
  await press("alpha");
  await new Promise((done) => setTimeout(done, 2000));
  // (Its tab's thumbnail in the context panel is all of it that shows.)
  const left = await white();
  await writePng(join(ARTIFACTS, "browser-window-worktree-back.png"), await readScreen(display.framebuffer));
  assert.ok(left < 100_000, `alpha's page stays hidden behind its team (${left} white pixels)`);
  assert.deepEqual((await bridge.call("browser_pages")).map((p) => p.id), [pages[0].id]);
  bridge.close();
});
