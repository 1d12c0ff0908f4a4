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

/** A page opened the way a user opens the printed address; records the bridge's frames. */
async function openPage({ route } = {}) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  const frames = [];
  page.on("websocket", (ws) => {
    ws.on("framesent", (f) => frames.push({ sent: true, data: String(f.payload) }));
    ws.on("framereceived", (f) => frames.push({ sent: false, data: String(f.payload) }));
  });
  if (route) await page.routeWebSocket(/\/ipc/, route);
  await page.goto(`${vesk.address}/?token=${vesk.token}`);
  return { page, context, frames };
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
    assert.equal(new URL(page.url()).search, "", "the token is dropped from the address");
    await page.getByRole("contentinfo", { name: "Status bar" }).getByText("No language server running").waitFor();
    await page.screenshot({ path: join(ARTIFACTS, "frame.png") });

    const [getConfig] = calls(frames, "get_config");
    const answer = answerTo(frames, getConfig.id);
    assert.equal(answer.ok, true);
    assert.equal(answer.data.config.terminal.fontSize, 13);
    assert.equal(answer.data.fileExists, false);

    await page.keyboard.press("Control+,");
    await page.getByText("Vesk 0.9.16").waitFor();
    const [appInfo] = calls(frames, "app_info");
    assert.deepEqual(answerTo(frames, appInfo.id).data, { name: "vesk-ide", version: "0.9.16" });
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

/** One raw HTTP request to the server, with the given headers. */
function request(path, headers) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: "127.0.0.1", port: vesk.port, path, headers, setHost: false }, (res) => {
      res.resume();
      resolve(res.statusCode);
    });
    req.on("upgrade", (res, socket) => {
      socket.destroy();
      resolve(res.statusCode);
    });
    req.on("error", reject);
    req.end();
  });
}

describe("the server", () => {
  test("refuses requests without the token, with a foreign Host or a foreign Origin", async () => {
    const host = `127.0.0.1:${vesk.port}`;
    const bearer = `Bearer ${vesk.token}`;
    const upgrade = { Connection: "Upgrade", Upgrade: "websocket", "Sec-WebSocket-Version": "13", "Sec-WebSocket-Key": "dGhlIHNhbXBsZSBub25jZQ==" };
    const cases = [
      ["page without token", "/", { Host: host }, 401],
      ["page with a wrong token", "/?token=00", { Host: host }, 401],
      ["page with a foreign host", "/", { Host: `evil.example:${vesk.port}`, Authorization: bearer }, 421],
      ["page with a foreign origin", "/", { Host: host, Authorization: bearer, Origin: "http://evil.example" }, 403],
      ["bridge without token", "/ipc?window=main", { Host: host, ...upgrade }, 401],
      ["bridge with a foreign origin", "/ipc?window=main", { Host: host, Authorization: bearer, Origin: "http://evil.example", ...upgrade }, 403],
      ["page with the token", "/", { Host: host, Authorization: bearer }, 200],
      ["bridge with the token", "/ipc?window=main", { Host: host, Authorization: bearer, ...upgrade }, 101],
    ];
    for (const [name, path, headers, status] of cases) assert.equal(await request(path, headers), status, name);
  });

  test("sends the content security policy with the page", async () => {
    const response = await fetch(`${vesk.address}/`, { headers: { Authorization: `Bearer ${vesk.token}` } });
    const p = vesk.port;
    assert.equal(
      response.headers.get("content-security-policy"),
      `default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self'; connect-src 'self' ws://127.0.0.1:${p} ws://localhost:${p}; object-src 'none'; base-uri 'none'; frame-ancestors 'none'`,
    );
  });
});
