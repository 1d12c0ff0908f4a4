// The focus ring in the window's own engine (WebKitGTK under Xvfb): where a key moves the focus by
// script, the ring shows it. At 900 × 700 the bot wizard opened from the narrow drawer and closed
// with Escape gives the focus back to the rail's Bots entry, which the screen shows ringed (the
// window's smallest width, 900 px, is narrow enough for the drawer). Where
// each control sits is read from the same page laid out at the window's size in Chromium.
import { join } from "node:path";
import { after, before, test } from "node:test";
import { launchChromium } from "./lib/chromium.mjs";
import { ARTIFACTS, freshFolders, removeFolder, startVesk, until } from "./lib/vesk.mjs";
import { countColour, readScreen, startTestDisplay, writePng } from "./lib/xvfb.mjs";

const LOGO_ORANGE = [0xf0, 0x97, 0x4b];
let folders;
let display;
let vesk;
let browser;

before(async () => {
  folders = await freshFolders();
  display = await startTestDisplay(folders);
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  await vesk?.stop();
  await display?.stop();
  if (folders) await removeFolder(folders.root);
});

/** Maps a box of the page, as laid out in Chromium at the window's size, to the screen. */
async function placeOnScreen(id) {
  const origin = await display.area(id);
  return (box) => ({ x: Math.round(box.x + origin.x), y: Math.round(box.y + origin.y), width: Math.round(box.width), height: Math.round(box.height) });
}

/** The pixels of the 2 px band inside a box's edge that differ from the same pixels of `rest`. */
function bandChanges(rest, shot, box) {
  let changed = 0;
  let all = 0;
  for (let y = box.y; y < box.y + box.height; y++) {
    for (let x = box.x; x < box.x + box.width; x++) {
      const inBand = x < box.x + 2 || x >= box.x + box.width - 2 || y < box.y + 2 || y >= box.y + box.height - 2;
      if (!inBand) continue;
      all++;
      const i = (y * shot.width + x) * 3;
      if (Math.abs(shot.rgb[i] - rest.rgb[i]) + Math.abs(shot.rgb[i + 1] - rest.rgb[i + 1]) + Math.abs(shot.rgb[i + 2] - rest.rgb[i + 2]) > 30) changed++;
    }
  }
  return { changed, all };
}

test("Escape from the wizard opened from the narrow drawer leaves the rail's Bots entry ringed", async () => {
  vesk = await startVesk({ folders, env: display.windowEnv({ HOME: folders.home }) });
  const id = await until(() => display.xdotool("search", "--name", "^Vesk$").catch(() => ""), { what: "the Vesk window" });
  await until(async () => countColour(await readScreen(display.framebuffer), LOGO_ORANGE) > 200, { what: "the frame in the window", timeout: 60000, interval: 500 });
  await display.xdotool("windowsize", id, "900", "700");
  await until(async () => (await display.size(id))[0] === 900, { what: "the window at 900 px" });
  const [width, height] = await display.size(id);
  const onScreen = await placeOnScreen(id);

  const page = await browser.newPage({ viewport: { width, height } });
  await page.goto(`${vesk.address}/#token=${vesk.token}`);
  const rail = page.getByRole("navigation", { name: "Primary navigation" }).first();
  const bots = rail.getByRole("button", { name: "Bots" });
  await bots.waitFor({ timeout: 30000 });
  const botsBox = onScreen(await bots.boundingBox());
  await bots.click();
  const newBot = page.getByRole("dialog", { name: "Bots" }).getByRole("button", { name: "New bot" });
  await newBot.waitFor();
  await page.waitForTimeout(400);
  const newBotBox = onScreen(await newBot.boundingBox());
  await page.close();

  const centre = (box) => [String(box.x + Math.floor(box.width / 2)), String(box.y + Math.floor(box.height / 2))];
  await display.xdotool("windowactivate", "--sync", id);
  await display.xdotool("mousemove", String(onScreen({ x: width - 20, y: height - 60, width: 1, height: 1 }).x), String(onScreen({ x: 0, y: height - 60, width: 1, height: 1 }).y));
  await new Promise((r) => setTimeout(r, 500));
  const rest = await readScreen(display.framebuffer);
  await display.xdotool("mousemove", ...centre(botsBox));
  await display.xdotool("click", "1");
  await new Promise((r) => setTimeout(r, 1000));
  await display.xdotool("mousemove", ...centre(newBotBox));
  await display.xdotool("click", "1");
  await new Promise((r) => setTimeout(r, 1500));
  await writePng(join(ARTIFACTS, "window-focus-ring-wizard.png"), await readScreen(display.framebuffer));
  // Away from the rail, so that no hover is drawn on it.
  await display.xdotool("mousemove", String(onScreen({ x: width - 20, y: 0, width: 1, height: 1 }).x), String(onScreen({ x: 0, y: height - 60, width: 1, height: 1 }).y));
  await display.xdotool("key", "Escape");
  let seen;
  await until(
    async () => {
      seen = await readScreen(display.framebuffer);
      const { changed, all } = bandChanges(rest, seen, botsBox);
      return changed > all / 2;
    },
    { what: "the focus ring on the rail's Bots entry", timeout: 10000, interval: 300 },
  ).catch(async (error) => {
    await writePng(join(ARTIFACTS, "window-focus-ring-failed.png"), seen);
    throw new Error(`${error.message}: ${JSON.stringify(bandChanges(rest, seen, botsBox))} of the band changed`);
  });
  await writePng(join(ARTIFACTS, "window-focus-ring.png"), seen);
});
