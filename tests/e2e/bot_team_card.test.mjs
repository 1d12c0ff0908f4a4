// A bot member on the team map in Debian's Chromium against the real vesk_ide, answered by the
// in-process fake engine: its card and its details show the bot's avatar in the bot's colour, its
// open card is a conversation with the bot, a message sent there is answered in the card, and after
// a reload the card shows the same thread again.
import assert from "node:assert/strict";
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { bridgePage, launchChromium } from "./lib/chromium.mjs";
import { ARTIFACTS, botFromShell, freshFolders, startVesk } from "./lib/vesk.mjs";
import { repositoryWithOneCommit } from "./lib/git.mjs";

let browser;
let vesk;
let page;
let ok;
let repo;
let adaId;

before(async () => {
  browser = await launchChromium();
  await mkdir(ARTIFACTS, { recursive: true });
  const folders = await freshFolders();
  const engineFile = join(folders.root, "engine.json");
  await writeFile(engineFile, JSON.stringify({ replies: [{ endsWith: "status?", text: "All green on the **main** branch." }] }));
  adaId = botFromShell(folders, "Ada");
  repo = join(folders.root, "project");
  repositoryWithOneCommit(repo);
  vesk = await startVesk({ folders, env: { VESK_HEADLESS: "1", HOME: folders.home, VESK_FAKE_BOT_ENGINE: engineFile } });
  ({ ok } = await bridgePage(browser, vesk, "bot-card-test"));
  await ok("add_repo", { path: repo, folderId: null });
  page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await page.goto(`${vesk.address}/#token=${vesk.token}`);
  await page.getByRole("region", { name: "Team map" }).waitFor();
});

after(async () => {
  await browser?.close();
  await vesk?.dispose().catch(() => {});
});

// The avatar colours by name, as the bots' palette draws them.
const AVATAR = { rose: "#dc5881", sky: "#3686c4", indigo: "#6e6cc8", violet: "#9862bb", amber: "#b67421", green: "#39885f", teal: "#288c82", graphite: "#617083" };

describe("bot member card", () => {
  test("the card and the member's details show the bot's avatar in its colour", async () => {
    const { color } = await ok("bots_get", { id: adaId });
    const member = await ok("team_add_member", { member: { kind: "bot", botId: adaId, role: "Ada", worktree: repo } });
    const card = page.locator(`[data-team-id="${member.id}"]`);
    await card.waitFor();
    const fill = (locator) => locator.locator("path[fill]").first().getAttribute("fill");
    assert.equal(await fill(card), AVATAR[color] ?? AVATAR.graphite);
    assert.equal(await card.locator(".lucide-bot").count(), 0);
    await card.click();
    const panel = page.getByRole("complementary", { name: "Side panel" });
    const heading = panel.getByRole("heading", { name: "Ada" });
    await heading.waitFor();
    assert.equal(await fill(heading.locator("xpath=../..")), AVATAR[color] ?? AVATAR.graphite);
    await page.screenshot({ path: join(ARTIFACTS, "bot-team-card-avatar.png") });
    await ok("team_dismiss_member", { memberId: member.id });
  });

  test("the open card is a conversation with the bot, kept on its thread across a reload", async () => {
    const member = await ok("team_add_member", { member: { kind: "bot", botId: adaId, role: "Ada", worktree: repo } });
    const card = page.locator(`[data-team-id="${member.id}"]`);
    await card.click({ button: "right" });
    await page.getByRole("menuitem", { name: "Open chat" }).click();
    const log = card.getByRole("log", { name: "Conversation with Ada" });
    await card.getByText("Say hello to Ada.").waitFor();
    const box = card.getByRole("textbox", { name: "Message Ada" });
    await box.fill("status?");
    await box.press("Enter");
    await log.getByText("main", { exact: true }).waitFor();
    assert.equal(await log.getByText("status?").count(), 1);
    const remembered = JSON.parse(await page.evaluate(() => localStorage.getItem("vesk.team.botThreads")));
    const [thread] = await ok("bots_threads", { id: adaId });
    assert.deepEqual(remembered, { [member.id]: thread.id });

    await page.reload();
    await card.getByRole("log", { name: "Conversation with Ada" }).getByText("status?").waitFor();
  });
});
