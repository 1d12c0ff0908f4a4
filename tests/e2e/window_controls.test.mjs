// The window's native controls under Xvfb: a select in Settings → Terminal and its open option
// list are drawn readable by WebKitGTK, their text against their background at a contrast of at
// least 4.5:1, as read from the screen (where each control sits is read from the same page laid
// out at the same size in Chromium); the settings search shows only the app's own clear button; the folder chooser is titled for its purpose and opens on
// the home folder.
import assert from "node:assert/strict";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { chromium } from "playwright-core";
import { openBridge } from "./lib/headless-view.mjs";
import { ARTIFACTS, freshFolders, removeFolder, startVesk, until } from "./lib/vesk.mjs";
import { countColour, readScreen, startTestDisplay, writePng } from "./lib/xvfb.mjs";

const CHROMIUM = process.env.CHROMIUM ?? "/usr/bin/chromium";
const LOGO_ORANGE = [0xf0, 0x97, 0x4b];
let folders;
let display;
let vesk;
let browser;

before(async () => {
  folders = await freshFolders();
  display = await startTestDisplay(folders);
  browser = await chromium.launch({ executablePath: CHROMIUM, args: ["--no-sandbox"] });
});

after(async () => {
  await browser?.close();
  await vesk?.stop();
  await display?.stop();
  if (folders) await removeFolder(folders.root);
});

/** WCAG relative luminance of an sRGB pixel. */
function luminance([r, g, b]) {
  const channel = (v) => {
    const c = v / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
}

/** The pixels of a box of the screen. */
function pixels({ width, rgb }, box) {
  const out = [];
  for (let y = Math.round(box.y); y < Math.round(box.y + box.height); y++) {
    for (let x = Math.round(box.x); x < Math.round(box.x + box.width); x++) {
      const i = (y * width + x) * 3;
      out.push([rgb[i], rgb[i + 1], rgb[i + 2]]);
    }
  }
  return out;
}

/** The box's background (its commonest colour), its text (the pixel furthest from it in
 * luminance) and their contrast ratio. */
function textContrast(shot, box) {
  const counts = new Map();
  const all = pixels(shot, box);
  for (const p of all) counts.set(p.join(), (counts.get(p.join()) ?? 0) + 1);
  const background = [...counts.entries()].sort((a, b) => b[1] - a[1])[0][0].split(",").map(Number);
  const lb = luminance(background);
  const text = all.reduce((best, p) => (Math.abs(luminance(p) - lb) > Math.abs(luminance(best) - lb) ? p : best), background);
  const [hi, lo] = [Math.max(lb, luminance(text)), Math.min(lb, luminance(text))];
  return { background, text, ratio: (hi + 0.05) / (lo + 0.05) };
}

/** The bounding box of the pixels that differ between two screens. */
function changedBox(before, after) {
  let left = before.width, top = before.height, right = -1, bottom = -1;
  for (let y = 0; y < before.height; y++) {
    for (let x = 0; x < before.width; x++) {
      const i = (y * before.width + x) * 3;
      if (before.rgb[i] === after.rgb[i] && before.rgb[i + 1] === after.rgb[i + 1] && before.rgb[i + 2] === after.rgb[i + 2]) continue;
      left = Math.min(left, x);
      right = Math.max(right, x);
      top = Math.min(top, y);
      bottom = Math.max(bottom, y);
    }
  }
  return right < 0 ? null : { x: left, y: top, width: right - left + 1, height: bottom - top + 1 };
}

/** Maps a box of the page, as laid out in Chromium at the window's size, to the screen. */
async function placeOnScreen(id) {
  const origin = await display.area(id);
  return (box) => ({ ...box, x: box.x + origin.x, y: box.y + origin.y });
}

test("a select and its option list are readable in the window", async () => {
  vesk = await startVesk({
    folders,
    // Started from a repository's folder, as `make run` is: no chooser may open there.
    env: display.windowEnv({ HOME: folders.home }),
  });
  const id = await until(() => display.xdotool("search", "--name", "^Vesk$").catch(() => ""), { what: "the Vesk window" });
  await until(async () => countColour(await readScreen(display.framebuffer), LOGO_ORANGE) > 200, { what: "the frame in the window", timeout: 60000, interval: 500 });
  const [width, height] = await display.size(id);
  const onScreen = await placeOnScreen(id);
  const click = async (box) => {
    const at = onScreen(box);
    await display.xdotool("mousemove", String(Math.round(at.x + at.width / 2)), String(Math.round(at.y + at.height / 2)));
    await display.xdotool("click", "1");
  };

  // The same page at the window's size in Chromium says where the controls are.
  const page = await browser.newPage({ viewport: { width, height } });
  await page.goto(`${vesk.address}/#token=${vesk.token}`);
  const settingsButton = page.getByRole("button", { name: "Settings", exact: true });
  await settingsButton.waitFor({ timeout: 30000 });
  const settingsBox = await settingsButton.boundingBox();
  await settingsButton.click();
  const terminalButton = page.getByRole("navigation", { name: "Settings sections" }).getByRole("button", { name: "Terminal" });
  const terminalBox = await terminalButton.boundingBox();
  await terminalButton.click();
  const select = page.getByRole("combobox", { name: "Font", exact: true });
  await select.waitFor();
  // The dialog settles before its controls are measured.
  await page.waitForTimeout(300);
  const selectBox = await select.boundingBox();

  await display.xdotool("windowactivate", "--sync", id);
  await click(settingsBox);
  await new Promise((r) => setTimeout(r, 800));
  await click(terminalBox);
  // The select's text: inside its border and left of its arrow.
  const inner = onScreen({ x: selectBox.x + 4, y: selectBox.y + 4, width: selectBox.width - 32, height: selectBox.height - 8 });
  let closed;
  await until(
    async () => {
      const shot = await readScreen(display.framebuffer);
      closed = { shot, ...textContrast(shot, inner) };
      // Drawn once its box has text in it.
      return closed.ratio > 1.5;
    },
    { what: "the Font select in the window", timeout: 30000, interval: 300 },
  ).catch(() => {});
  await writePng(join(ARTIFACTS, "window-select.png"), closed.shot);
  assert.ok(closed.ratio >= 4.5, `the select's text ${closed.text} on ${closed.background} has a contrast of ${closed.ratio.toFixed(2)}`);

  // Its option list, open: the part of the screen that changed.
  await click(selectBox);
  let open;
  await until(
    async () => {
      const shot = await readScreen(display.framebuffer);
      const box = changedBox(closed.shot, shot);
      if (!box || box.height < selectBox.height * 2) return false;
      open = { shot, box, ...textContrast(shot, box) };
      return true;
    },
    { what: "the select's option list", timeout: 15000, interval: 300 },
  );
  await writePng(join(ARTIFACTS, "window-select-open.png"), open.shot);
  assert.ok(open.ratio >= 4.5, `the options' text ${open.text} on ${open.background} has a contrast of ${open.ratio.toFixed(2)}`);
  await display.xdotool("key", "Escape");
});

test("the settings search, with text typed, shows the app's clear button and no native one beside it", async () => {
  // The settings are open from the test above.
  const id = await until(() => display.xdotool("search", "--name", "^Vesk$").catch(() => ""), { what: "the Vesk window" });
  const [width, height] = await display.size(id);
  const onScreen = await placeOnScreen(id);
  const page = await browser.newPage({ viewport: { width, height } });
  await page.goto(`${vesk.address}/#token=${vesk.token}`);
  await page.getByRole("button", { name: "Settings", exact: true }).click();
  const search = page.getByRole("searchbox", { name: "Search settings" });
  await search.fill("font");
  const clear = page.getByRole("button", { name: "Clear search" });
  await clear.waitFor();
  const [field, button] = [await search.boundingBox(), await clear.boundingBox()];
  const heading = await page.getByRole("heading", { name: "Search results" }).boundingBox();
  await page.close();

  await display.xdotool("windowactivate", "--sync", id);
  await display.xdotool("key", "ctrl+k");
  await new Promise((r) => setTimeout(r, 300));
  await display.xdotool("type", "font");
  // Between the typed word and the app's clear button the field stays empty.
  const gap = onScreen({ x: field.x + 90, y: field.y + 6, width: button.x - 4 - (field.x + 90), height: field.height - 12 });
  // The results are shown once the heading's second word is drawn where the section's shorter
  // heading left the place empty.
  const results = onScreen({ x: heading.x + 95, y: heading.y, width: 40, height: heading.height });
  let shot;
  await until(
    async () => {
      shot = await readScreen(display.framebuffer);
      return textContrast(shot, results).ratio > 1.5;
    },
    { what: "the search results in the window", timeout: 15000, interval: 300 },
  );
  await writePng(join(ARTIFACTS, "window-settings-search.png"), shot);
  const drawn = textContrast(shot, gap);
  assert.ok(drawn.ratio < 1.2, `something is drawn between the text and the clear button: ${drawn.text} on ${drawn.background}`);
  await display.xdotool("key", "Escape");
});

test("the folder chooser is titled for its purpose and opens on the home folder", async () => {
  const bridge = await openBridge(vesk);
  const chosen = bridge.call("plugin:dialog|open", { options: { directory: true, multiple: false, title: "Choose a project folder" } });
  const dialog = await until(() => display.xdotool("search", "--name", "^Choose a project folder$").catch(() => ""), { what: "the titled folder chooser", timeout: 30000 });
  await display.xdotool("windowactivate", "--sync", dialog.split("\n")[0]);
  // Accepting at once chooses the folder it opened on.
  await display.xdotool("key", "Return");
  assert.equal(await chosen, folders.home);
  bridge.close();
});
