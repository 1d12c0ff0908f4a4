// Recording a tab into a bot's skill, in Chromium against the real vesk_ide and its browser
// engine host: the person takes the agent's tab over, records, stops, reviews the steps and saves
// them with "Save as skill"; the skill lands in the bot's folder and the tab goes back.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import http from "node:http";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { launchChromium } from "./lib/chromium.mjs";
import { freshFolders, installBrowserEngine, installCallSocket, startVesk, until } from "./lib/vesk.mjs";

let browser;
let vesk;
let server;
let folders;

before(async () => {
  server = http.createServer((_request, response) => {
    response.writeHead(200, { "content-type": "text/html" }).end("<!doctype html><title>Shop</title><button>Buy</button>");
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  folders = await freshFolders();
  await installBrowserEngine(folders);
  vesk = await startVesk({ folders });
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  await vesk?.dispose();
  server?.close();
});

describe("recording a tab", () => {
  test("the person takes the agent's tab, records, and saves the steps as a skill of a bot", async () => {
    const setup = await browser.newPage();
    await setup.goto(`${vesk.address}/#token=${vesk.token}`);
    await installCallSocket(setup, vesk.token, "recording-test");
    const ok = async (cmd, args = {}) => {
      const reply = await setup.evaluate(([cmd, args]) => window.__veskCall(cmd, args), [cmd, args]);
      assert.equal(reply.ok, true, `${cmd}: ${JSON.stringify(reply.error)}`);
      return reply.data;
    };
    const bot = await ok("bots_create", { bot: { name: "Helper", color: "sky", provider: "claude", model: null, instructions: "Help.", team: null } });
    const tab = await ok("browser_page_new", { worktreePath: "/w", url: `http://127.0.0.1:${server.address().port}/shop?q=secret` });
    await until(async () => (await ok("browser_page_state", { page: tab.id })).title === "Shop", { what: "the page loaded" });
    await ok("browser_page_assign_agent", { page: tab.id });

    const page = await browser.newPage({ viewport: { width: 1100, height: 800 } });
    await page.goto(`${vesk.address}/?window=browser&page=${tab.id}#token=${vesk.token}`);
    const toolbar = page.getByRole("toolbar", { name: "Browser" });
    await toolbar.getByRole("button", { name: "Take over this tab" }).click();
    await toolbar.getByRole("button", { name: "Give back to the agent" }).waitFor();

    const panel = page.getByRole("region", { name: "Record steps" });
    await panel.getByRole("button", { name: "Record steps" }).click();
    await panel.getByText("Recording", { exact: true }).waitFor();
    await panel.getByRole("button", { name: "Stop" }).click();

    const review = panel.getByRole("form", { name: "Review the steps" });
    const steps = review.getByLabel("Steps");
    await until(async () => (await steps.inputValue()).includes("1. Open 127.0.0.1"), { what: "the draft's steps" });
    assert.equal((await steps.inputValue()).includes("secret"), false, "no part of the address but its host is kept");
    await review.getByLabel("Skill name").fill("open-shop");
    await review.getByLabel("What the skill is for").fill("Opens the shop");
    await review.getByLabel("Bot that keeps the skill").selectOption({ label: "Helper" });
    await steps.fill("# Shop\n\n1. Open the shop.\n");
    await review.getByRole("button", { name: "Save as skill" }).click();
    await panel.getByRole("status").filter({ hasText: "Saved as the skill open-shop." }).waitFor();

    const skill = await readFile(join(folders.home, "bots", bot.id, ".claude", "skills", "open-shop", "SKILL.md"), "utf8");
    assert.equal(skill, '---\nname: open-shop\ndescription: "Opens the shop"\n---\n# Shop\n\n1. Open the shop.\n');
    // The draft stays for another save until it is discarded.
    assert.equal((await ok("browser_page_recording_state", { page: tab.id })).status, "draft");

    await toolbar.getByRole("button", { name: "Give back to the agent" }).click();
    await toolbar.getByRole("button", { name: "Take over this tab" }).waitFor();
    assert.equal((await ok("browser_pages")).find((p) => p.id === tab.id).holder, "agent");
    await ok("browser_close");
    await page.close();
    await setup.close();
  });
});
