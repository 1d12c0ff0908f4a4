// Teb's key in the settings against a fake decision service on 127.0.0.1 (plain http to this
// computer is an address VESK_DECIDER_URL may name): the key is saved privately and never shown or
// logged, the test reaches the service with it, and removing it ends the test.
import assert from "node:assert/strict";
import { readFile, stat } from "node:fs/promises";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { launchChromium } from "./lib/chromium.mjs";
import { startVesk, until } from "./lib/vesk.mjs";

const KEY = "sk-e2e-teb-key-0123456789";

let browser;
let vesk;
let service;
const seen = [];
let status = 200;

before(async () => {
  service = createServer((request, response) => {
    let body = "";
    request.on("data", (piece) => (body += piece));
    request.on("end", () => {
      seen.push({ path: request.url, authorization: request.headers.authorization, body: JSON.parse(body) });
      const answer = { answers: { roomRouting: { type: "choice", choice: "ana", probabilities: { ana: 0.9, bruno: 0.1 } } } };
      response.writeHead(status, { "content-type": "application/json" });
      response.end(status === 200 ? JSON.stringify(answer) : "{}");
    });
  });
  await new Promise((resolve) => service.listen(0, "127.0.0.1", resolve));
  const base = `http://127.0.0.1:${service.address().port}`;
  browser = await launchChromium();
  vesk = await startVesk({ env: { VESK_HEADLESS: "1", VESK_DECIDER_URL: base } });
});

after(async () => {
  await browser?.close();
  await vesk?.dispose();
  service?.close();
});

test("Teb Test on the fake service, with a key saved, then removed", async () => {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(`${vesk.address}/#token=${vesk.token}`);
  await page.getByRole("button", { name: "Settings", exact: true }).click();
  const settings = page.getByRole("dialog", { name: "Settings" });
  await settings.getByRole("navigation", { name: "Settings sections" }).getByRole("button", { name: "Bots & accounts" }).click();
  await settings.getByText("No key saved.").waitFor();
  assert.equal(await settings.getByRole("button", { name: "Test" }).isDisabled(), true);

  await settings.getByPlaceholder("Paste your key").fill(`  ${KEY}  `);
  await settings.getByRole("button", { name: "Save key" }).click();
  await settings.getByText("A key is saved. It is never shown again.").waitFor();
  assert.equal(await settings.getByPlaceholder("Paste your key").inputValue(), "");
  const keyFile = join(vesk.folders.home, "bots", "teb.key");
  const stored = await readFile(keyFile, "utf8");
  assert.ok(stored.startsWith("vesk-sealed:v1:"));
  assert.ok(!stored.includes(KEY));
  assert.equal((await stat(keyFile)).mode & 0o777, 0o600);
  assert.equal((await stat(join(vesk.folders.home, "bots"))).mode & 0o777, 0o700);

  await settings.getByRole("button", { name: "Test" }).click();
  await settings.getByText(/^Teb answered in \d+ ms\.$/).waitFor();
  assert.equal(seen.length, 1);
  assert.equal(seen[0].path, "/v1/systemone");
  assert.equal(seen[0].authorization, `Bearer ${KEY}`);
  assert.deepEqual(seen[0].body.state.bots_in_room, ["Ana", "Bruno"]);

  status = 401;
  await settings.getByRole("button", { name: "Test" }).click();
  await settings.getByText("Teb did not answer: key rejected.").waitFor();

  await settings.getByRole("button", { name: "Remove key" }).click();
  await settings.getByText("No key saved.").waitFor();
  await until(async () => (await settings.getByRole("button", { name: "Test" }).isDisabled()), { what: "Test disabled" });
  await assert.rejects(stat(keyFile));
  const log = await readFile(join(vesk.folders.home, "logs", "vesk.log"), "utf8").catch(() => "");
  assert.ok(!log.includes(KEY));
  await page.close();
});
