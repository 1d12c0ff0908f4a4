// The browser's front end in Chromium against the real vesk_ide. The Browser & access settings:
// Full control is asked for first and a cancel keeps the level, the sites text is stored as trimmed
// lines, and with no engine installed the engine tab offers only Download, whose failure replaces
// the tab's hint. A browser page's own window shows only that page's view.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import http from "node:http";
import { after, before, describe, test } from "node:test";
import { launchChromium } from "./lib/chromium.mjs";
import { minisigner } from "./lib/minisign.mjs";
import { startVesk, until } from "./lib/vesk.mjs";

let browser;
let vesk;
let server;

before(async () => {
  // The engine server stays on this computer: it knows no manifest.
  server = http.createServer((_request, response) => {
    response.writeHead(404, { "content-type": "text/plain" }).end("not here");
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const manifest = `http://127.0.0.1:${server.address().port}/engine/manifest.json`;
  // A key names the signed download, so the build's own engine is not the one installed.
  const key = minisigner().publicKeyFile;
  vesk = await startVesk({ env: { VESK_HEADLESS: "1", VESK_UPDATER_PUBKEY: key, VESK_ENGINE_MANIFEST_URL: manifest } });
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  await vesk?.dispose();
  server?.close();
});

const browserConfig = async () => (JSON.parse(await readFile(vesk.configPath, "utf8").catch(() => "{}")).browser ?? {});

async function openSection() {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(`${vesk.address}/#token=${vesk.token}`);
  await page.getByRole("button", { name: "Settings", exact: true }).click();
  const settings = page.getByRole("dialog", { name: "Settings" });
  await settings.getByRole("navigation", { name: "Settings sections" }).getByRole("button", { name: "Browser & access" }).click();
  await settings.getByRole("heading", { name: "Browser & access" }).waitFor();
  return { page, settings };
}

describe("the Browser & access settings", () => {
  test("agent access asks before full control, and the sites are stored as trimmed lines", async () => {
    const { page, settings } = await openSection();
    const access = settings.getByLabel("What agents can do in the browser");
    assert.equal(await access.inputValue(), "full");

    await access.selectOption({ label: "Read only" });
    await until(async () => (await browserConfig()).agentAccess === "readOnly", { what: "read only saved" });

    await access.selectOption({ label: "Full control" });
    const ask = page.getByRole("alertdialog", { name: "Allow full browser control?" });
    await ask.waitFor();
    await ask.getByRole("button", { name: "Cancel" }).click();
    await ask.waitFor({ state: "detached" });
    assert.equal(await access.inputValue(), "readOnly");
    assert.equal((await browserConfig()).agentAccess, "readOnly");
    assert.equal(await access.evaluate((element) => element === document.activeElement), true, "focus returns to the select");

    await access.selectOption({ label: "Full control" });
    await ask.getByRole("button", { name: "Allow full control" }).click();
    await until(async () => ((await browserConfig()).agentAccess ?? "full") === "full", { what: "full control saved" });

    const sites = settings.getByLabel("Sites agents may visit");
    await sites.fill("  example.com \n\n   docs.example.org\n  \n");
    await sites.blur();
    await until(async () => JSON.stringify((await browserConfig()).allowedSites) === '["example.com","docs.example.org"]', { what: "sites saved" });
    assert.equal(await sites.inputValue(), "example.com\ndocs.example.org");

    // The search finds the sites with their count.
    await settings.getByRole("searchbox", { name: "Search settings" }).fill("allowlist");
    await settings.getByRole("option", { name: /Sites agents may visit.*2 sites/ }).waitFor();
    await page.close();
  });

  test("with no engine the tab offers Download only, and a failed download replaces the hint", async () => {
    const { page, settings } = await openSection();
    await settings.getByRole("tab", { name: "Browser engine" }).click();
    await settings.getByText("Not installed", { exact: true }).waitFor();
    await settings.getByText("The browser runs as a separate program, downloaded once. It is not part of the app.").waitFor();
    assert.equal(await settings.getByRole("button", { name: "Remove" }).count(), 0);

    const download = settings.getByRole("button", { name: "Download", exact: true });
    await download.click();
    const failure = settings.getByRole("alert");
    await failure.waitFor();
    assert.notEqual((await failure.textContent()).trim(), "");
    assert.equal(await settings.getByText("The browser runs as a separate program", { exact: false }).count(), 0);
    assert.equal(await download.isEnabled(), true);
    await settings.getByText("Not installed", { exact: true }).waitFor();
    await page.close();
  });
});

describe("a browser page's own window", () => {
  test("shows the page's view without the frame, and reads only the browser's pages and that page", async () => {
    const page = await browser.newPage({ viewport: { width: 900, height: 600 } });
    const sent = [];
    page.on("websocket", (ws) => ws.on("framesent", (frame) => sent.push(JSON.parse(String(frame.payload)))));
    await page.goto(`${vesk.address}/?window=browser&page=3#token=${vesk.token}`);
    const toolbar = page.getByRole("toolbar", { name: "Browser" });
    await toolbar.waitFor();
    await toolbar.getByRole("button", { name: "Return to the main window" }).waitFor();
    assert.equal(await toolbar.getByRole("button", { name: "Switch to team" }).count(), 0);
    assert.equal(await toolbar.getByRole("button", { name: "Select browser tab" }).count(), 0);
    assert.equal(await page.getByRole("navigation", { name: "Primary navigation" }).count(), 0, "no frame");
    await until(async () => ["browser_page_state", "browser_view_frames"].every((cmd) => sent.some((f) => f.cmd === cmd)), { what: "the page's state asked for" });
    const asked = new Set(sent.map((f) => f.cmd).filter((cmd) => typeof cmd === "string" && !cmd.startsWith("plugin:")));
    assert.deepEqual([...asked].sort(), ["browser_page_state", "browser_pages", "browser_thumbnails", "browser_view_frames"]);
    assert.deepEqual(sent.find((f) => f.cmd === "browser_page_state").args, { page: 3 });
    await page.close();
  });
});
