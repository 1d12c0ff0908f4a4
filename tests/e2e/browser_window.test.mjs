// The page view of a display, under Xvfb with openbox and the real browser engine host: a placed
// view shows the page's own colours, clicks and typing on it reach the page, and a page in its
// own window comes back to the main window when that window is closed; an agent's pointer is
// drawn over the view while it acts, and goes; Tab, Shift+Tab, Escape and F6 take the keyboard out
// of a view to its window's controls, which show the focus ring, and the view shows a ring while it
// has the keyboard.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { mkdir, readFile, writeFile } from "node:fs/promises";
import http from "node:http";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { agentToolCall, awaitFile } from "./lib/agent-calls.mjs";
import { repositoryWithOneCommit } from "./lib/git.mjs";
import { openBridge } from "./lib/headless-view.mjs";
import { ARTIFACTS, freshFolders, installBrowserEngine, removeFolder, startVesk, until } from "./lib/vesk.mjs";
import { countColour, readScreen, startTestDisplay, writePng } from "./lib/xvfb.mjs";

const LOGO_ORANGE = [0xf0, 0x97, 0x4b];
const GREEN = [20, 200, 90];
const MAGENTA = [200, 30, 180];
const BLUE = [40, 90, 220];
// The front end's focus ring colour, which the view draws around itself while it has the keyboard.
const RING = [0x73, 0x73, 0x73];
const PAGE = `<!doctype html><title>Colours</title>
<style>html, body { margin: 0; height: 100%; background: rgb(${GREEN}); }
input { position: fixed; top: 0; left: 0; width: 100px; height: 20px; border: 0; background: rgb(${GREEN}); }</style>
<input aria-label="Text">
<script>
  document.querySelector("input").addEventListener("input", (event) => fetch("/typed?value=" + encodeURIComponent(event.target.value)));
  document.addEventListener("mousedown", (event) => {
    document.body.style.background = "rgb(${MAGENTA})";
    fetch("/clicked?x=" + event.clientX + "&y=" + event.clientY + "&button=" + event.button + "&size=" + innerWidth + "x" + innerHeight);
  });
  document.addEventListener("keydown", (event) => {
    if (event.key === "Shift") fetch("/shift?held=" + event.shiftKey);
    if (event.altKey || event.key === "Alt") fetch("/alt?key=" + event.key);
  });
</script>`;
// A blue page that says which keys reach it.
const KEYS_PAGE = `<!doctype html><title>Keys</title>
<style>html, body { margin: 0; height: 100%; background: rgb(${BLUE}); }</style>
<script>document.addEventListener("keydown", (event) => fetch("/key?key=" + encodeURIComponent(event.key)));</script>`;
// The agent's page: all green under one button that covers it, its text unseen.
const AGENT_PAGE = `<!doctype html><title>Agent</title>
<style>html, body { margin: 0; height: 100%; background: rgb(${GREEN}); }
button { position: fixed; inset: 0; background: transparent; border: 0; color: transparent; }</style><button>Go</button>`;

let folders;
let display;
let vesk;
let server;
const clicks = [];
const typed = [];
const shiftDowns = [];
const altKeys = [];
const pageKeys = [];
const visited = [];

before(async () => {
  server = http.createServer((request, response) => {
    const url = new URL(request.url, "http://127.0.0.1");
    if (url.pathname === "/clicked") clicks.push(Object.fromEntries(url.searchParams));
    if (url.pathname === "/typed") typed.push(url.searchParams.get("value"));
    if (url.pathname === "/shift") shiftDowns.push(url.searchParams.get("held"));
    if (url.pathname === "/alt") altKeys.push(url.searchParams.get("key"));
    if (url.pathname === "/key") pageKeys.push(url.searchParams.get("key"));
    visited.push(url.pathname);
    const pages = { "/": PAGE, "/agent": AGENT_PAGE };
    const page = pages[url.pathname] ?? (url.pathname.startsWith("/keys") ? KEYS_PAGE : "");
    response.writeHead(200, { "content-type": "text/html" }).end(page);
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  folders = await freshFolders();
  await installBrowserEngine(folders);
  await writeFile(join(folders.home, "config.json"), JSON.stringify({ terminal: { shell: "/bin/sh", confirmClose: false } }));
  display = await startTestDisplay(folders);
  vesk = await startVesk({ folders, env: display.windowEnv({ SHELL: "/bin/sh" }) });
});

after(async () => {
  await vesk?.stop();
  await display?.stop();
  server?.close();
  if (folders) await removeFolder(folders.root);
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

test("a placed view shows the page, clicks and typing reach it, and a closed page window gives its page back", async () => {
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

  // Keys typed into the view go to the page's focused field as text.
  await display.xdotool("mousemove", String(box.left + 50), String(box.top + 10));
  await display.xdotool("click", "1");
  await until(() => clicks.length > 1, { what: "the click on the field" });
  await display.xdotool("type", "hi!");
  await until(() => typed.at(-1) === "hi!", { what: `the typed text (${typed.join(", ")})` });
  // Shift's own press, for the "!", already holds Shift.
  await until(() => shiftDowns.length > 0, { what: "the press of Shift" });
  assert.deepEqual([...new Set(shiftDowns)], ["true"]);
  // Alt combinations are the window's, never the page's.
  await display.xdotool("key", "alt+x");
  // Backspace deletes and types nothing of its own.
  await display.xdotool("key", "BackSpace");
  await display.xdotool("type", "x");
  await until(() => typed.at(-1)?.endsWith("x"), { what: `the backspace (${typed.join(", ")})` });
  assert.equal(typed.at(-1), "hix");
  assert.deepEqual(altKeys, []);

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

test("an agent's pointer is drawn over the placed view while it acts, and goes", async () => {
  const repo = join(folders.root, "project");
  const out = join(folders.root, "out");
  repositoryWithOneCommit(repo);
  await mkdir(out);
  await writeFile(
    join(folders.root, "agent.sh"),
    agentToolCall("browser_navigate", { url: `http://127.0.0.1:${server.address().port}/agent` }, join(out, "navigate.json")) +
      awaitFile(join(out, "go")) +
      agentToolCall("browser_click", { ref: "e1" }, join(out, "click.json")),
  );
  const bridge = await openBridge(vesk);
  await bridge.call("add_repo", { path: repo, folderId: null });
  await bridge.call("create_terminal", { worktreePath: repo, cols: 80, rows: 24, command: `sh ${join(folders.root, "agent.sh")}` });
  await until(() => existsSync(join(out, "navigate.json")), { what: "the agent's page", timeout: 60000 });
  const agentPage = (await bridge.call("browser_pages")).find((page) => page.agentPage);
  await bridge.call("browser_page_show", { page: agentPage.id });
  await bridge.call("browser_place", { page: agentPage.id, x: 200, y: 150, width: 400, height: 300 });
  const { box } = await screenWith(GREEN, 400 * 300 * 0.99, "the agent's page in the view");

  // Over the page's green, the pointer and its label take some pixels of the view.
  const notGreen = async () => {
    const shot = await readScreen(display.framebuffer);
    let count = 0;
    for (let y = box.top; y < box.top + box.height; y++) {
      for (let x = box.left; x < box.left + box.width; x++) {
        const i = (y * shot.width + x) * 3;
        if (Math.abs(shot.rgb[i] - GREEN[0]) + Math.abs(shot.rgb[i + 1] - GREEN[1]) + Math.abs(shot.rgb[i + 2] - GREEN[2]) > 36) count++;
      }
    }
    return count;
  };
  await display.xdotool("mousemove", "0", "0");
  await until(async () => (await notGreen()) === 0, { what: "the view without the person's pointer" });
  await writeFile(join(out, "go"), "");
  await until(async () => (await notGreen()) > 100, { what: "the agent's pointer over the view", interval: 50 });
  await until(() => existsSync(join(out, "click.json")), { what: "the agent's click" });
  assert.match(await readFile(join(out, "click.json"), "utf8"), /Clicked e1/);
  await until(async () => (await notGreen()) === 0, { what: "the pointer to go", timeout: 60000, interval: 500 });
  bridge.close();
});

test("the keyboard leaves a view its window placed: Tab and Shift+Tab to the controls around it, Escape and F6 to the address field", async () => {
  const bridge = await openBridge(vesk);
  const base = `http://127.0.0.1:${server.address().port}`;
  const tab = await bridge.call("browser_page_new", { worktreePath: "/w", url: `${base}/keys` });
  await until(async () => (await bridge.call("browser_page_state", { page: tab.id })).title === "Keys", { what: "the page loaded" });
  const failed = async (error) => {
    await writePng(join(ARTIFACTS, "browser-window-keys-failed.png"), await readScreen(display.framebuffer));
    throw error;
  };
  // In its own window the front end places the view under its toolbar: Back, Forward, Reload,
  // "Web address", the agent's button and "Return to the main window".
  await bridge.call("browser_page_detach", { page: tab.id });
  const id = await until(() => display.xdotool("search", "--name", "^Vesk Browser$").catch(() => ""), { what: "the page's own window" });
  await display.xdotool("windowactivate", "--sync", id);
  const { box } = await screenWith(BLUE, 300 * 200, "the page in its own window");
  // The view's top edge, ring-coloured while the view has the keyboard: the row inside the page's
  // colour, or the one outside it when the view had the keyboard as its window opened.
  const ringPixels = async () => {
    const shot = await readScreen(display.framebuffer);
    const counts = [box.top - 1, box.top + 1].map((y) => {
      let count = 0;
      for (let x = box.left; x < box.left + box.width; x++) {
        const i = (y * shot.width + x) * 3;
        if (RING.every((value, k) => Math.abs(shot.rgb[i + k] - value) <= 12)) count++;
      }
      return count;
    });
    return Math.max(...counts);
  };
  // The toolbar above the view, short of the rows of the view's own ring: the pixels that differ
  // from an earlier look at it, which the focus ring of the control the keyboard reaches makes.
  const toolbarChanges = (before, after) => {
    let count = 0;
    for (let y = box.top - 40; y < box.top - 3; y++) {
      for (let x = box.left; x < box.left + box.width; x++) {
        const i = (y * after.width + x) * 3;
        if (Math.abs(after.rgb[i] - before.rgb[i]) + Math.abs(after.rgb[i + 1] - before.rgb[i + 1]) + Math.abs(after.rgb[i + 2] - before.rgb[i + 2]) > 30) count++;
      }
    }
    return count;
  };
  const leaveWith = async (key) => {
    await display.xdotool("mousemove", String(box.left + box.width / 2), String(box.top + box.height / 2));
    await display.xdotool("click", "1");
    await until(async () => (await ringPixels()) > box.width / 2, { what: "the view's focus ring" }).catch(failed);
    const held = await readScreen(display.framebuffer);
    await writePng(join(ARTIFACTS, "browser-window-keys-ring.png"), held);
    await display.xdotool("key", key);
    await until(async () => (await ringPixels()) === 0, { what: `the ring gone after ${key}` }).catch(failed);
    // The front end hears where the keyboard goes over its bridge, a moment after the window's
    // focus moved to its web view.
    await new Promise((done) => setTimeout(done, 1000));
    // A button the keyboard reached there shows the ring: a 2 px band around a 28 px button.
    if (key === "Tab" || key === "shift+Tab") {
      const left = await readScreen(display.framebuffer);
      await writePng(join(ARTIFACTS, `browser-window-keys-after-${key.replace("+", "-")}.png`), left);
      assert.ok(toolbarChanges(held, left) > 150, `no focus ring on the control after ${key} (${toolbarChanges(held, left)} pixels changed)`);
    }
  };
  const state = () => bridge.call("browser_page_state", { page: tab.id });

  // Nothing follows the view in its window: Tab goes round to the first control, Back (the tab
  // opened on a blank page first).
  assert.equal((await state()).canGoBack, true);
  await leaveWith("Tab");
  await display.xdotool("key", "Return");
  await until(async () => (await state()).canGoForward, { what: "Back pressed after Tab" }).catch(failed);
  // Escape and F6 put the keyboard on "Web address": what is typed next is the address opened.
  for (const [key, path] of [["Escape", "/keys-escaped"], ["F6", "/keys-f6"]]) {
    await leaveWith(key);
    await display.xdotool("type", `${base}${path}`);
    await display.xdotool("key", "Return");
    await until(() => visited.includes(path), { what: `the address typed after ${key} (${visited.join(", ")})` }).catch(failed);
    await screenWith(BLUE, 300 * 200, "the typed address's page");
  }
  // Shift+Tab goes back to the control before the view, "Return to the main window".
  await leaveWith("shift+Tab");
  await display.xdotool("key", "Return");
  await until(async () => !(await state()).detached, { what: "the page back after Shift+Tab" }).catch(failed);
  assert.deepEqual(pageKeys.filter((key) => ["Escape", "F6", "Tab"].includes(key)), []);
  bridge.close();
});
