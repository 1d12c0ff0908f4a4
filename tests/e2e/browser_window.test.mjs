// The page view of a display, under Xvfb with openbox and the real browser engine host: a placed
// view shows the page's own colours, clicks on it reach the page, and a page in its own window
// comes back to the main window when that window is closed.
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import http from "node:http";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { openBridge } from "./lib/headless-view.mjs";
import { ARTIFACTS, freshFolders, installBrowserEngine, startVesk, until } from "./lib/vesk.mjs";
import { countColour, readScreen, startDisplay, writePng } from "./lib/xvfb.mjs";

const LOGO_ORANGE = [0xf0, 0x97, 0x4b];
const GREEN = [20, 200, 90];
const MAGENTA = [200, 30, 180];
const PAGE = `<!doctype html><title>Colours</title>
<style>html, body { margin: 0; height: 100%; background: rgb(${GREEN}); }</style>
<script>
  document.addEventListener("mousedown", (event) => {
    document.body.style.background = "rgb(${MAGENTA})";
    fetch("/clicked?x=" + event.clientX + "&y=" + event.clientY + "&button=" + event.button + "&size=" + innerWidth + "x" + innerHeight);
  });
</script>`;

let folders;
let display;
let vesk;
let server;
const clicks = [];

before(async () => {
  server = http.createServer((request, response) => {
    const url = new URL(request.url, "http://127.0.0.1");
    if (url.pathname === "/clicked") clicks.push(Object.fromEntries(url.searchParams));
    response.writeHead(200, { "content-type": "text/html" }).end(url.pathname === "/" ? PAGE : "");
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  folders = await freshFolders();
  await installBrowserEngine(folders);
  await mkdir(join(folders.root, "fb"));
  await mkdir(ARTIFACTS, { recursive: true });
  display = await startDisplay(join(folders.root, "fb"));
  vesk = await startVesk({
    folders,
    env: { DISPLAY: display.display, WAYLAND_DISPLAY: undefined, VESK_HEADLESS: undefined, WEBKIT_DISABLE_COMPOSITING_MODE: "1", NO_AT_BRIDGE: "1" },
  });
});

after(async () => {
  await vesk?.stop();
  display?.stop();
  server?.close();
});

/** The bounding box of the pixels near `colour` on the screen, with their count. */
function colourBox({ width, height, rgb }, [r, g, b], tolerance = 12) {
  let count = 0;
  let left = width, top = height, right = -1, bottom = -1;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 3;
      if (Math.abs(rgb[i] - r) > tolerance || Math.abs(rgb[i + 1] - g) > tolerance || Math.abs(rgb[i + 2] - b) > tolerance) continue;
      count++;
      left = Math.min(left, x);
      right = Math.max(right, x);
      top = Math.min(top, y);
      bottom = Math.max(bottom, y);
    }
  }
  return { count, left, top, width: right - left + 1, height: bottom - top + 1 };
}

async function screenWith(colour, atLeast, what) {
  return until(
    async () => {
      const shot = await readScreen(display.framebuffer);
      const box = colourBox(shot, colour);
      return box.count >= atLeast ? { shot, box } : null;
    },
    { what, timeout: 60000, interval: 300 },
  );
}

test("a placed view shows the page, clicks reach it, and a closed page window gives its page back", async () => {
  await until(async () => countColour(await readScreen(display.framebuffer), LOGO_ORANGE) > 200, {
    what: "the main window's front end",
    timeout: 60000,
    interval: 500,
  });
  const bridge = await openBridge(vesk);
  const tab = await bridge.call("browser_page_new", { worktreePath: "/w", url: `http://127.0.0.1:${server.address().port}/` });
  await until(async () => (await bridge.call("browser_page_state", { page: tab.id })).title === "Colours", { what: "the page loaded" });

  // 400 × 300 at (200, 150) of the main window's client area: the page's green fills it.
  await bridge.call("browser_place", { page: tab.id, x: 200, y: 150, width: 400, height: 300 });
  const { shot, box } = await screenWith(GREEN, 400 * 300 * 0.95, "the page's colour in the view");
  await writePng(join(ARTIFACTS, "browser-window-view.png"), shot);
  assert.deepEqual([box.width, box.height], [400, 300]);

  // A press in the view's middle reaches the page at that point of the page, which turns magenta.
  await display.xdotool("mousemove", String(box.left + 100), String(box.top + 50));
  await display.xdotool("click", "1");
  await until(() => clicks.length > 0, { what: "the click at the page" });
  // The page was resized to the view, so that it is seen and used at its own size.
  assert.deepEqual(clicks[0], { x: "100", y: "50", button: "0", size: "400x300" });
  await screenWith(MAGENTA, 400 * 300 * 0.95, "the page's new colour in the view");

  // Hidden, the view shows nothing of the page.
  await bridge.call("browser_hide");
  await until(async () => colourBox(await readScreen(display.framebuffer), MAGENTA).count === 0, { what: "the view to be hidden" });

  // In its own window, and back when the person closes that window.
  await bridge.call("browser_page_detach", { page: tab.id });
  const id = await until(() => display.xdotool("search", "--name", "^Vesk Browser$").catch(() => ""), { what: "the page's own window" });
  assert.equal((await bridge.call("browser_page_state", { page: tab.id })).detached, true);
  // Its front end places the page's view in it.
  await screenWith(MAGENTA, 300 * 200, "the page in its own window");
  await display.xdotool("windowactivate", "--sync", id);
  await display.xdotool("key", "alt+F4");
  await until(async () => (await display.xdotool("search", "--name", "^Vesk Browser$").catch(() => "")) === "", { what: "the page window to close" });
  await until(async () => {
    const state = await bridge.call("browser_state");
    return state.page === tab.id && state.detached === false;
  }, { what: "the page back in the main window" });
  bridge.close();
});
