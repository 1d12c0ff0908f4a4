// The Browser & access settings in Chromium against the real vesk_ide: Full control is asked for
// first and a cancel keeps the level, the sites text is stored as trimmed lines, and with no engine
// installed the engine tab offers only Download, whose failure replaces the tab's hint.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import http from "node:http";
import { after, before, describe, test } from "node:test";
import { chromium } from "playwright-core";
import { startVesk, until } from "./lib/vesk.mjs";

const CHROMIUM = process.env.CHROMIUM ?? "/usr/bin/chromium";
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
  vesk = await startVesk({ env: { VESK_HEADLESS: "1", VESK_ENGINE_MANIFEST_URL: manifest } });
  browser = await chromium.launch({ executablePath: CHROMIUM, args: ["--no-sandbox", "--disable-3d-apis"] });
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
