// A bot's Files tab in Debian's Chromium against the real vesk_ide: its card shows the bot's avatar
// in the bot's colour, the memory edited while the file changes on disk (the conflict keeps the draft, "Show latest disk copy" lets the person
// discard it), a topic saved with its secrets masked, and a report with two versions.
import assert from "node:assert/strict";
import { mkdir, readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { bridgePage, launchChromium } from "./lib/chromium.mjs";
import { ARTIFACTS, botFromShell, freshFolders, startVesk, until } from "./lib/vesk.mjs";

let browser;
let vesk;
let page;
let folder;
let botId;
let ok;

before(async () => {
  const folders = await freshFolders();
  botId = botFromShell(folders, "Ana", { instructions: "Be kind." });
  folder = join(folders.home, "bots", botId);
  await writeFile(join(folder, "MEMORY.md"), "- likes tea\n");
  await mkdir(join(folder, "memory"));
  await writeFile(join(folder, "memory", "trips.md"), "---\ntitle: Trips abroad\n---\nLisbon");
  const versions = join(folder, "artifacts", "release-checks", "versions");
  await mkdir(versions, { recursive: true });
  await writeFile(join(versions, "000001.md"), "# First checks\n");
  await writeFile(join(versions, "000002.md"), "# Second checks\n");

  vesk = await startVesk({ folders, env: { VESK_HEADLESS: "1", HOME: folders.home } });
  browser = await launchChromium();
  ({ ok } = await bridgePage(browser, vesk, "bot-files-test"));
  page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await page.goto(`${vesk.address}/#token=${vesk.token}`);
  await page.getByRole("navigation", { name: "Primary navigation" }).getByRole("button", { name: "Bots" }).click();
  await page.getByRole("region", { name: "Bots" }).getByRole("button", { name: "Ana", exact: true }).click();
  await page.getByRole("button", { name: "Follow work" }).click();
  await files().getByRole("tab", { name: "Files" }).click();
});

after(async () => {
  await browser?.close();
  await vesk?.dispose().catch(() => {});
});

const files = () => page.getByRole("complementary", { name: "Bot workspace" });
const back = () => files().getByRole("button", { name: "Back to bot files" }).click();

// The avatar colours by name, as the bots' palette draws them.
const AVATAR = { rose: "#dc5881", sky: "#3686c4", indigo: "#6e6cc8", violet: "#9862bb", amber: "#b67421", green: "#39885f", teal: "#288c82", graphite: "#617083" };

describe("the Files tab", () => {
  test("its card shows the bot's avatar in its colour, its name and the workspace", async () => {
    const card = files().getByText("Bot workspace").locator("xpath=../..");
    await card.getByText("Ana").waitFor();
    const { color } = await ok("bots_get", { id: botId });
    assert.equal(await card.locator("path[fill]").first().getAttribute("fill"), AVATAR[color] ?? AVATAR.graphite);
    assert.equal(await card.locator(".lucide-bot").count(), 0);
    await page.screenshot({ path: join(ARTIFACTS, "bot-files-card.png") });
  });

  test("keeps the draft on an outside write and shows the latest disk copy", async () => {
    await files().getByRole("button", { name: /Memory/ }).click();
    const editor = files().getByRole("textbox", { name: "Memory" });
    await until(async () => (await editor.inputValue()) === "- likes tea\n", { what: "the memory read" });
    await editor.fill("- likes coffee\n");
    await writeFile(join(folder, "MEMORY.md"), "- likes water\n");
    await editor.press("Control+s");
    await files().getByText("This file changed on disk. Your draft is still here.").waitFor();
    assert.equal(await editor.inputValue(), "- likes coffee\n");
    assert.equal(await readFile(join(folder, "MEMORY.md"), "utf8"), "- likes water\n");

    await files().getByRole("button", { name: "Show latest disk copy" }).click();
    await files().getByRole("region", { name: "Latest disk copy" }).getByText("- likes water").waitFor();
    await files().getByRole("button", { name: "Discard draft and use disk copy" }).click();
    await until(async () => (await editor.inputValue()) === "- likes water\n", { what: "the disk copy taken" });
    await files().getByText("Saved to this bot").waitFor();
    await back();
  });

  test("saves a topic with its secrets masked", async () => {
    await files().getByRole("button", { name: "Trips abroad" }).click();
    await files().getByText("trips.md").waitFor();
    const editor = files().getByRole("textbox", { name: "Trips abroad" });
    await editor.fill("---\ntitle: Trips abroad\n---\nPorto\ntoken: abc\n");
    await files().getByRole("button", { name: "Save" }).click();
    await files().getByText("Saved to this bot").waitFor();
    const stored = "---\ntitle: Trips abroad\n---\nPorto\ntoken: \u00abredacted 3 chars\u00bb";
    assert.equal(await readFile(join(folder, "memory", "trips.md"), "utf8"), stored);
    assert.equal(await editor.inputValue(), stored);
    await back();
  });

  test("shows a report's two versions, read-only", async () => {
    await files().getByRole("button", { name: /Release checks\s*Version 2/ }).click();
    await files().getByText("Published · Read-only").waitFor();
    await files().getByText("Second checks", { exact: true }).waitFor();
    assert.equal(await files().getByRole("textbox").count(), 0);
    await files().getByRole("combobox", { name: "Report version" }).selectOption({ label: "Version 1" });
    await files().getByText("First checks", { exact: true }).waitFor();
    await back();
    await files().getByRole("button", { name: /Release checks/ }).waitFor();
  });
});
