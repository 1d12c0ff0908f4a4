// The embedded browser as a new user meets it windowless, in Chromium against the real vesk_ide on
// a fresh home: the engine this build carries installs with one press, a tab paints its page in
// the view (the page's own pixels), Enter in the address field opens an address and moves the
// keyboard into the view (which shows a focus ring and gives the keyboard back with Escape, F6, Tab
// and Shift+Tab), a click on a link there is followed by the page, choosing a worktree closes the
// view, and a new terminal closes the browser.
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import http from "node:http";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { openTabList } from "./lib/browser-tabs.mjs";
import { launchChromium } from "./lib/chromium.mjs";
import { repositoryWithOneCommit } from "./lib/git.mjs";
import { ARTIFACTS, freshFolders, installCallSocket, startVesk, until } from "./lib/vesk.mjs";

const GREEN = [20, 200, 90];
const MAGENTA = [200, 30, 180];
const BLUE = [30, 60, 210];
// A green page whose magenta block in the top left corner is a link to a blue page.
const PAGES = {
  "/": `<!doctype html><title>Green</title><style>html, body { margin: 0; height: 100%; background: rgb(${GREEN}); }
a { position: fixed; left: 0; top: 0; width: 300px; height: 160px; background: rgb(${MAGENTA}); }</style><a href="/next">Next</a>`,
  "/next": `<!doctype html><title>Blue</title><style>html, body { margin: 0; height: 100%; background: rgb(${BLUE}); }</style>`,
};

let browser;
let vesk;
let server;
let folders;
let page;
let call;
const repos = [];

before(async () => {
  server = http.createServer((request, response) => {
    const body = PAGES[new URL(request.url, "http://127.0.0.1").pathname];
    response.writeHead(body ? 200 : 404, { "content-type": "text/html" }).end(body ?? "");
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  folders = await freshFolders();
  for (const name of ["alpha", "beta"]) {
    repos.push(join(folders.root, name));
    repositoryWithOneCommit(repos.at(-1));
  }
  // No key names a signed download: the build's own engine is the one to install.
  vesk = await startVesk({ folders, env: { VESK_HEADLESS: "1", VESK_UPDATER_PUBKEY: undefined, VESK_ENGINE_MANIFEST_URL: undefined } });
  browser = await launchChromium();
  const side = await browser.newPage();
  await side.goto(`${vesk.address}/`);
  await installCallSocket(side, vesk.token, "drawn-view-test");
  call = async (cmd, args = {}) => {
    const reply = await side.evaluate(([cmd, args]) => window.__veskCall(cmd, args), [cmd, args]);
    assert.equal(reply.ok, true, `${cmd}: ${JSON.stringify(reply.error)}`);
    return reply.data;
  };
  for (const repo of repos) await call("add_repo", { path: repo, folderId: null });
  await mkdir(ARTIFACTS, { recursive: true });
  page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(`${vesk.address}/#token=${vesk.token}`);
});

after(async () => {
  await browser?.close();
  await vesk?.dispose();
  server?.close();
});

/** How many of the view's pixels are near `colour`, and how many it has. */
async function viewPixels(colour) {
  return page.locator("canvas[aria-label=Page]").evaluate((canvas, [r, g, b]) => {
    const { data } = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height);
    let near = 0;
    for (let i = 0; i < data.length; i += 4) {
      if (Math.abs(data[i] - r) < 24 && Math.abs(data[i + 1] - g) < 24 && Math.abs(data[i + 2] - b) < 24) near++;
    }
    return { near, all: data.length / 4 };
  }, colour);
}

async function viewShows(colour, share, what) {
  await until(async () => {
    const { near, all } = await viewPixels(colour).catch(() => ({ near: 0, all: 1 }));
    return near / all >= share;
  }, { what, timeout: 30000, interval: 200 });
}

/** The main worktree's row of the project `name` in the sidebar. */
const worktreeRow = (name) =>
  page.getByRole("listitem").filter({ has: page.getByRole("button", { name: `Collapse ${name}` }) }).getByRole("button", { name: /^main/ }).first();

test("the build's engine installs with one press, the tab paints its page, and a click on its link is followed", async () => {
  await worktreeRow("alpha").click();
  const panel = await openTabList(page);
  await panel.getByText("No browser tabs in this worktree").waitFor();
  await panel.getByRole("button", { name: "New tab" }).click();

  await page.getByRole("heading", { name: "The browser needs its engine" }).waitFor();
  assert.equal(await page.getByText("the engine manifest is not signed", { exact: false }).count(), 0);
  await page.getByRole("button", { name: "Download the engine" }).click();
  await page.getByRole("heading", { name: "No tab is open" }).waitFor({ timeout: 60000 });
  assert.equal((await call("browser_engine_status")).state, "ready");

  const address = `http://127.0.0.1:${server.address().port}/`;
  await page.getByRole("textbox", { name: "Search or enter an address" }).fill(address);
  await page.getByRole("button", { name: "New tab" }).and(page.locator("[type=submit]")).click();
  const view = page.locator("canvas[aria-label=Page]");
  await view.waitFor({ timeout: 30000 });
  await viewShows(GREEN, 0.5, "the page's green in the view");
  await viewShows(MAGENTA, 0.03, "the link's magenta in the view");
  await page.screenshot({ path: join(ARTIFACTS, "browser-drawn-view.png") });
  // The view is the size of the page area and the page was made that size.
  const box = await view.boundingBox();
  const area = await view.evaluate((canvas) => [canvas.width, canvas.height]);
  assert.deepEqual(area, [Math.round(box.width), Math.round(box.height)]);
  assert.ok(box.width > 600 && box.height > 400, JSON.stringify(box));
  // No page window is promised where none can open.
  assert.equal(await page.getByRole("button", { name: "Open in a separate window" }).count(), 0);

  // Enter in the address field opens the address and moves the keyboard into the view, so that the
  // next keys are the page's and not the address's.
  const field = page.getByRole("toolbar", { name: "Browser" }).getByRole("textbox", { name: "Web address" });
  await field.fill(`${address}?typed`);
  await field.press("Enter");
  await until(async () => (await call("browser_state")).url === `${address}?typed`, { what: "the typed address opened" });
  await viewShows(GREEN, 0.5, "the typed address's green in the view");
  assert.equal(await view.evaluate((canvas) => canvas === document.activeElement), true, "the view has the keyboard");
  await page.keyboard.type("x");
  assert.equal(await field.inputValue(), `${address}?typed`);

  // The view shows that it has the keyboard, and never keeps it: Escape and F6 give it back to the
  // address field, Tab and Shift+Tab move on as from any control.
  const ring = await view.evaluate((canvas) => getComputedStyle(canvas).outlineStyle);
  assert.notEqual(ring, "none", "the view shows a focus ring");
  await page.screenshot({ path: join(ARTIFACTS, "browser-drawn-view-focused.png") });
  const hasKeyboard = () => view.evaluate((canvas) => canvas === document.activeElement);
  const fieldHasKeyboard = () => field.evaluate((input) => input === document.activeElement);
  for (const key of ["Escape", "F6"]) {
    await view.focus();
    await page.keyboard.press(key);
    assert.equal(await fieldHasKeyboard(), true, `${key} gives the keyboard to the address field`);
  }
  for (const key of ["Tab", "Shift+Tab"]) {
    await view.focus();
    await page.keyboard.press(key);
    assert.equal(await hasKeyboard(), false, `${key} leaves the view`);
  }
  assert.equal(await view.evaluate((canvas) => getComputedStyle(canvas).outlineStyle), "none", "no ring without the keyboard");
  assert.equal(await field.inputValue(), `${address}?typed`);

  // A click on the link, in the view, is the page's.
  await page.mouse.click(box.x + 100, box.y + 60);
  await until(async () => (await call("browser_state")).url === `${address}next`, { what: "the link followed" });
  await viewShows(BLUE, 0.9, "the next page's blue in the view");
});

test("choosing a worktree in the sidebar closes the view; the worktree's tab list brings its page back", async () => {
  await worktreeRow("beta").click();
  await page.getByRole("toolbar", { name: "Browser" }).waitFor({ state: "detached" });
  assert.equal(await page.locator("canvas[aria-label=Page]").count(), 0);
  await worktreeRow("alpha").click();
  await page.screenshot({ path: join(ARTIFACTS, "browser-drawn-view-closed.png") });
  const panel = page.getByRole("complementary", { name: "Side panel" });
  await panel.getByRole("button", { name: /^Blue/ }).click();
  await viewShows(BLUE, 0.9, "alpha's page again");
});

test("a new terminal closes the browser, so its card is not hidden behind a page", async () => {
  await page.getByRole("toolbar", { name: "Browser" }).getByRole("textbox", { name: "Web address" }).focus();
  await page.keyboard.press("Escape");
  await page.getByRole("toolbar", { name: "Browser" }).click({ position: { x: 600, y: 5 } });
  await page.keyboard.press("Control+Shift+T");
  await page.getByRole("toolbar", { name: "Browser" }).waitFor({ state: "detached" });
  await until(async () => (await call("list_terminals")).length === 1, { what: "the new terminal" });
});
