// A channel in Debian's Chromium against the real vesk_ide, answered by the in-process fake engine:
// created from the navigation panel with two bots, a message naming both is answered by one while
// the other waits, as the status line says, and Stop ends the exchange before the second answers.
import assert from "node:assert/strict";
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { launchChromium } from "./lib/chromium.mjs";
import { ARTIFACTS, botFromShell, freshFolders, startVesk, until } from "./lib/vesk.mjs";

let browser;
let vesk;
let page;
let folders;
let engineFile;

before(async () => {
  browser = await launchChromium();
  await mkdir(ARTIFACTS, { recursive: true });
  folders = await freshFolders();
  engineFile = join(folders.root, "engine.json");
  const ana = botFromShell(folders, "Ana");
  const bob = botFromShell(folders, "Bob");
  await writeFile(
    engineFile,
    JSON.stringify({
      replies: [
        { bot: ana, delayMs: 5000, text: "Ana takes a long careful look at this before she answers it in full." },
        { bot: bob, text: "Bob here." },
      ],
    }),
  );
  vesk = await startVesk({ folders, env: { VESK_HEADLESS: "1", HOME: folders.home, VESK_FAKE_BOT_ENGINE: engineFile } });
  page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await page.goto(`${vesk.address}/#token=${vesk.token}`);
  await page.getByRole("navigation", { name: "Primary navigation" }).getByRole("button", { name: "Bots" }).click();
});

after(async () => {
  await browser?.close();
  await vesk?.dispose().catch(() => {});
});

describe("channel", () => {
  test("one bot writes while the next waits, and Stop ends the exchange", async () => {
    await page.getByRole("region", { name: "Channels" }).getByRole("button", { name: "New channel" }).click();
    const dialog = page.getByRole("dialog", { name: "New channel" });
    await dialog.getByRole("textbox", { name: "Name" }).fill("team");
    await dialog.getByRole("button", { name: "Ana" }).click();
    await dialog.getByRole("button", { name: "Bob" }).click();
    await dialog.getByRole("button", { name: "Create channel" }).click();
    await dialog.waitFor({ state: "detached" });
    const log = page.getByRole("log", { name: "Conversation in #team" });
    await log.getByText("Say something in #team.").waitFor();

    const box = page.getByRole("textbox", { name: "Message #team" });
    await box.fill("@ana @bob hello");
    await box.press("Enter");
    await page.getByText("Ana is writing… · Then Bob").waitFor();
    assert.equal(await page.getByRole("button", { name: "Send" }).isDisabled(), true);
    await page.getByRole("button", { name: "Stop", exact: true }).click();
    await until(async () => (await page.getByText("Ana is writing…").count()) === 0, { what: "the exchange to end" });
    await page.getByRole("button", { name: "Stop", exact: true }).waitFor({ state: "detached" });
    await log.getByText("@ana @bob hello").waitFor();
    assert.equal(await log.getByText("Bob here.").count(), 0);
  });
});
