// The front end in Debian's Chromium against the real vesk_ide, windowless.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { mkdir, readFile, writeFile } from "node:fs/promises";
import http from "node:http";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { chromium } from "playwright-core";
import { ARTIFACTS, startVesk, until } from "./lib/vesk.mjs";

const CHROMIUM = process.env.CHROMIUM ?? "/usr/bin/chromium";
let vesk;
let browser;

before(async () => {
  vesk = await startVesk();
  browser = await chromium.launch({ executablePath: CHROMIUM, args: ["--no-sandbox"] });
  await mkdir(ARTIFACTS, { recursive: true });
});

after(async () => {
  await browser?.close();
  if (vesk) {
    const { code } = await vesk.stop();
    assert.equal(code, 0, "a stop signal ends vesk_ide cleanly");
    assert.equal(existsSync(vesk.uiPath), false, "ui.json is removed at a clean exit");
    await vesk.dispose();
  }
});

/** A page opened the way a user opens the printed address; records the bridge's frames and the page's errors. */
async function openPage({ route, context } = {}) {
  context ??= await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  const frames = [];
  const errors = [];
  page.on("websocket", (ws) => {
    ws.on("framesent", (f) => frames.push({ sent: true, data: String(f.payload) }));
    ws.on("framereceived", (f) => frames.push({ sent: false, data: String(f.payload) }));
  });
  page.on("pageerror", (error) => errors.push(error));
  if (route) await page.routeWebSocket(/\/ipc/, route);
  await page.goto(`${vesk.address}/#token=${vesk.token}`);
  return { page, context, frames, errors };
}

const calls = (frames, cmd) => frames.filter((f) => f.sent).map((f) => JSON.parse(f.data)).filter((f) => f.cmd === cmd);
const answerTo = (frames, id) =>
  frames.filter((f) => !f.sent).map((f) => JSON.parse(f.data)).find((f) => f.id === id && "ok" in f);

async function readConfig() {
  return JSON.parse(await readFile(vesk.configPath, "utf8"));
}

describe("the frame", () => {
  test("renders with settings read over the bridge", async () => {
    const { page, context, frames } = await openPage();
    await page.getByRole("navigation", { name: "Primary navigation" }).waitFor();
    assert.equal(await page.title(), "Vesk");
    assert.equal(page.url(), `${vesk.address}/`, "the token is dropped from the address");
    await page.getByRole("contentinfo", { name: "Status bar" }).getByText("No language server running").waitFor();
    await page.screenshot({ path: join(ARTIFACTS, "frame.png") });

    const [getConfig] = calls(frames, "get_config");
    const answer = answerTo(frames, getConfig.id);
    assert.equal(answer.ok, true);
    assert.equal(answer.data.config.terminal.fontSize, 13);
    assert.equal(answer.data.fileExists, false);

    await page.keyboard.press("Control+,");
    await page.getByText("Vesk 0.9.16").waitFor();
    // The footer's version is the running one of the update status.
    const [updateStatus] = calls(frames, "get_update_status");
    assert.equal(answerTo(frames, updateStatus.id).data.currentVersion, "0.9.16");
    await context.close();
  });

  test("loads the bundled interface and terminal faces", async () => {
    const { page, context } = await openPage();
    await page.getByRole("navigation", { name: "Primary navigation" }).waitFor();
    const faces = await page.evaluate(async () => {
      const wanted = [
        ['13px "Geist Variable"', "Vesk"],
        ['13px "JetBrains Mono"', "Vesk"],
        ['bold 13px "JetBrains Mono"', "Vesk"],
        ['13px "Symbols Nerd Font Mono"', "\ue0a0"],
      ];
      return Promise.all(wanted.map(async ([font, text]) => (await document.fonts.load(font, text)).map((f) => f.status)));
    });
    for (const [i, statuses] of faces.entries()) {
      assert.ok(statuses.length > 0 && statuses.every((s) => s === "loaded"), `face ${i}: ${statuses}`);
    }
    await context.close();
  });

  test("shows the settings error screen when get_config fails, and retries", async () => {
    let failures = 0;
    const { page, context } = await openPage({
      route: (ws) => {
        const server = ws.connectToServer();
        ws.onMessage((message) => {
          const frame = JSON.parse(String(message));
          if (frame.cmd === "get_config" && failures === 0) {
            failures += 1;
            ws.send(JSON.stringify({ id: frame.id, ok: false, error: { kind: "storage", message: "could not access the config file: denied" } }));
            return;
          }
          server.send(message);
        });
      },
    });
    await page.getByRole("heading", { name: "Vesk could not read its settings" }).waitFor();
    await page.getByText("could not access the config file: denied").waitFor();
    await page.getByRole("button", { name: "Try again" }).click();
    await page.getByRole("navigation", { name: "Primary navigation" }).waitFor();
    assert.equal(failures, 1);
    await context.close();
  });

  test("toggles the side panel and opens settings by shortcut", async () => {
    const { page, context } = await openPage();
    const panel = page.getByRole("region", { name: "Projects" });
    await panel.waitFor();
    await page.keyboard.press("Control+Shift+B");
    await panel.waitFor({ state: "detached" });
    assert.equal(await page.evaluate(() => localStorage.getItem("vesk-ide.panelCollapsed")), "true");
    await page.keyboard.press("Control+Shift+B");
    await panel.waitFor();

    await page.keyboard.press("Control+,");
    const settings = page.getByRole("dialog", { name: "Settings" });
    await settings.waitFor();
    // Other shortcuts do nothing while settings are open; Open settings from inside closes them.
    await page.keyboard.press("Control+Shift+B");
    assert.equal(await page.evaluate(() => localStorage.getItem("vesk-ide.panelCollapsed")), "false");
    await page.keyboard.press("Control+,");
    await settings.waitFor({ state: "detached" });
    await context.close();
  });
});

describe("the token", () => {
  test("reaches the page in the fragment, leaves the address, is kept per tab and never as a cookie", async () => {
    assert.ok(vesk.output.stdout.includes(`Vesk is running at ${vesk.address}/#token=${vesk.token}\n`), "the windowless start prints the fragment form");
    const { page, context, frames } = await openPage();
    const nav = page.getByRole("navigation", { name: "Primary navigation" });
    await nav.waitFor();
    assert.equal(page.url(), `${vesk.address}/`);
    assert.equal(await page.evaluate(() => location.hash), "");
    assert.equal(await page.evaluate(() => sessionStorage.getItem("vesk-ide.token")), vesk.token);
    assert.deepEqual(await context.cookies(), []);
    assert.ok(calls(frames, "get_config").length >= 1);

    // A reload keeps the tab's session.
    frames.length = 0;
    await page.reload();
    await nav.waitFor();
    assert.ok(calls(frames, "get_config").length >= 1, "the reloaded page reads its settings over the bridge");
    assert.equal(page.url(), `${vesk.address}/`);

    // Another tab of the same browser without the fragment: the sentence, no socket.
    const other = await context.newPage();
    const sockets = [];
    other.on("websocket", (ws) => sockets.push(ws.url()));
    await other.goto(`${vesk.address}/`);
    await other.getByText("Open Vesk from its window or from the address it printed when it started.").waitFor();
    await other.waitForTimeout(500);
    assert.deepEqual(sockets, []);
    assert.equal(await other.getByRole("navigation", { name: "Primary navigation" }).count(), 0);
    assert.deepEqual(await context.cookies(), []);
    await context.close();
  });

  test("a server on another loopback port visited in the same browser receives no token", async () => {
    const received = [];
    const other = http.createServer((req, res) => {
      received.push({ url: req.url, headers: req.headers });
      res.setHeader("Content-Type", "text/html");
      res.end(req.url === "/" ? '<img src="/pixel.png"><script src="/app.js"></script>' : "");
    });
    await new Promise((resolve) => other.listen(0, "127.0.0.1", resolve));
    const otherAddress = `http://127.0.0.1:${other.address().port}`;
    try {
      const { page, context } = await openPage();
      await page.getByRole("navigation", { name: "Primary navigation" }).waitFor();
      // From the Vesk tab itself (Referer included), then from a fresh tab of the same browser.
      await page.evaluate((to) => (location.href = to), `${otherAddress}/`);
      await page.waitForURL(`${otherAddress}/`);
      const tab = await context.newPage();
      await tab.goto(`${otherAddress}/`);
      await until(() => received.filter((r) => r.url === "/app.js").length >= 2, { what: "the other server's requests" });
      assert.ok(received.length >= 4);
      for (const { url, headers } of received) {
        assert.equal(JSON.stringify(headers).includes(vesk.token), false, `request ${url} carries the token`);
        assert.equal(headers.cookie, undefined, `request ${url} carries a cookie`);
        assert.equal(headers.authorization, undefined);
      }
      await context.close();
    } finally {
      other.close();
    }
  });
});

describe("settings", () => {
  test("a Terminal change lands in config.json and can be undone", async () => {
    const { page, context } = await openPage();
    await page.getByRole("navigation", { name: "Primary navigation" }).getByRole("button", { name: "Settings" }).click();
    await page.getByRole("button", { name: "Increase" }).click();
    await page.getByText("Terminal setting saved").waitFor();
    assert.equal((await readConfig()).terminal.fontSize, 14);

    await page.getByLabel("Theme", { exact: true }).selectOption({ label: "Dracula" });
    await until(async () => (await readConfig()).terminal.colorScheme === "dracula", { what: "the theme in config.json" });
    await page.getByRole("button", { name: "Undo" }).click();
    await page.getByText("Change undone").waitFor();
    // Back at its default, the theme leaves the file.
    await until(async () => (await readConfig()).terminal.colorScheme === undefined, { what: "the undone theme" });
    assert.equal((await readConfig()).terminal.fontSize, 14);

    await page.getByRole("tab", { name: "Behavior" }).click();
    await page.getByRole("switch", { name: "Copy selection on release" }).click();
    await until(async () => (await readConfig()).terminal.copyOnSelect === true, { what: "copyOnSelect in config.json" });
    await context.close();
  });

  test("leaving the search any way keeps the page", async () => {
    const { page, context, errors } = await openPage();
    await page.getByRole("navigation", { name: "Primary navigation" }).waitFor();
    await page.keyboard.press("Control+,");
    const settings = page.getByRole("dialog", { name: "Settings" });
    await settings.waitFor();
    const search = page.getByRole("searchbox", { name: "Search settings" });
    const results = page.getByRole("heading", { name: "Search results" });
    const ways = [
      ["Esc", () => page.keyboard.press("Escape")],
      ["the clear button", () => page.getByRole("button", { name: "Clear search" }).click()],
      ["a result", () => page.getByRole("option").first().getByRole("button").click()],
      ["Enter", () => page.keyboard.press("Enter")],
      ["a section", () => page.getByRole("navigation", { name: "Settings sections" }).getByRole("button", { name: "Terminal" }).click()],
      ["ArrowDown", async () => {
        await page.keyboard.press("ArrowDown");
        await page.keyboard.press("ArrowDown");
        await page.keyboard.press("ArrowUp");
        await page.keyboard.press("Escape");
      }],
    ];
    for (const [way, leave] of ways) {
      await search.fill("font");
      await results.waitFor();
      await search.focus();
      await leave();
      await results.waitFor({ state: "detached" });
      // The settings are still drawn: their section heading and the search field.
      await settings.getByRole("heading", { level: 2 }).first().waitFor();
      assert.ok(await search.isVisible(), `the page is intact after leaving by ${way}`);
      assert.equal(await page.getByText("This view stopped working").count(), 0, way);
      assert.deepEqual(errors.map(String), [], way);
    }
    await context.close();
  });

  test("an outside edit of config.json reaches the page as config-changed", async () => {
    const { page, context, frames } = await openPage();
    await page.getByRole("navigation", { name: "Primary navigation" }).waitFor();
    await page.keyboard.press("Control+,");
    await page.getByRole("group", { name: "Font size" }).waitFor();
    const config = existsSync(vesk.configPath) ? await readConfig() : {};
    config.terminal = { ...config.terminal, fontSize: 21 };
    await writeFile(vesk.configPath, JSON.stringify(config, null, 2) + "\n");
    await page.getByRole("group", { name: "Font size" }).getByText("21 px").waitFor({ timeout: 15000 });
    const events = frames.filter((f) => !f.sent).map((f) => JSON.parse(f.data)).filter((f) => f.event === "config-changed");
    assert.ok(events.length >= 1);
    assert.equal(events.at(-1).payload.snapshot.config.terminal.fontSize, 21);
    await context.close();
  });
});

/** One raw HTTP request to the server, with the given headers: its status and headers. */
function request(path, headers, method = "GET") {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: "127.0.0.1", port: vesk.port, path, method, headers, setHost: false }, (res) => {
      res.resume();
      resolve({ status: res.statusCode, headers: res.headers });
    });
    req.on("upgrade", (res, socket) => {
      socket.destroy();
      resolve({ status: res.statusCode, headers: res.headers });
    });
    req.on("error", reject);
    req.end();
  });
}

describe("the server", () => {
  test("serves the page without the token, needs it for everything else, refuses a foreign Host or Origin", async () => {
    const host = `127.0.0.1:${vesk.port}`;
    const bearer = `Bearer ${vesk.token}`;
    const wrong = "0".repeat(64);
    const upgrade = { Connection: "Upgrade", Upgrade: "websocket", "Sec-WebSocket-Version": "13", "Sec-WebSocket-Key": "dGhlIHNhbXBsZSBub25jZQ==" };
    const page = { Host: host, Origin: `http://${host}` };
    const cases = [
      ["page without token", "GET", "/", { Host: host }, 200],
      ["page under a token query", "GET", `//evil.example/?token=${vesk.token}`, { Host: host }, 200],
      ["page with a foreign host", "GET", "/", { Host: `evil.example:${vesk.port}`, Authorization: bearer }, 421],
      ["page with a foreign origin", "GET", "/", { Host: host, Authorization: bearer, Origin: "http://evil.example" }, 403],
      ["post without token", "POST", "/", { Host: host }, 401],
      ["post with the token", "POST", "/", { Host: host, Authorization: bearer }, 405],
      ["bridge without token", "GET", "/ipc?window=main", { ...page, ...upgrade }, 401],
      ["bridge with a cookie", "GET", "/ipc?window=main", { ...page, Cookie: `vesk_token=${vesk.token}`, ...upgrade }, 401],
      ["bridge with a wrong protocol entry", "GET", "/ipc?window=main", { ...page, "Sec-WebSocket-Protocol": `vesk.v1, vesk-token.${wrong}`, ...upgrade }, 401],
      ["bridge with a wrong bearer", "GET", "/ipc?window=main", { Host: host, Authorization: `Bearer ${wrong}`, ...upgrade }, 401],
      ["bridge with a foreign origin", "GET", "/ipc?window=main", { Host: host, Authorization: bearer, Origin: "http://evil.example", ...upgrade }, 403],
      ["bridge with the bearer", "GET", "/ipc?window=main", { Host: host, Authorization: bearer, ...upgrade }, 101],
      ["bridge with the protocol entry", "GET", "/ipc?window=main", { ...page, "Sec-WebSocket-Protocol": `vesk.v1, vesk-token.${vesk.token}`, ...upgrade }, 101],
    ];
    for (const [name, method, path, headers, status] of cases) {
      const response = await request(path, headers, method);
      assert.equal(response.status, status, name);
      assert.equal(response.headers["set-cookie"], undefined, name);
      assert.equal(response.headers.location, undefined, name);
      if (name === "bridge with the protocol entry") assert.equal(response.headers["sec-websocket-protocol"], "vesk.v1");
      if (name === "bridge with the bearer") assert.equal(response.headers["sec-websocket-protocol"], undefined);
    }
  });

  test("sends the content security policy with the page", async () => {
    const response = await fetch(`${vesk.address}/`);
    const p = vesk.port;
    assert.equal(
      response.headers.get("content-security-policy"),
      `default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self'; connect-src 'self' ws://127.0.0.1:${p} ws://localhost:${p}; object-src 'none'; base-uri 'none'; frame-ancestors 'none'`,
    );
  });
});
