// Bots through the running program's bridge and the settings dialog in Chromium: two bots of one
// name keep folders, modes and policy entries of their own; each setting of a bot is stored and
// read back; a bot made by `vesk_ide bot create` in a shell is listed; the Bots & accounts
// switches save their settings.
import assert from "node:assert/strict";
import { readFile, mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { launchChromium } from "./lib/chromium.mjs";
import { repositoryWithOneCommit } from "./lib/git.mjs";
import { botFromShell, installCallSocket, startVesk, until } from "./lib/vesk.mjs";

let browser;
let vesk;
let main;
let preview;

const call = (page, cmd, args = {}) => page.evaluate(([cmd, args]) => window.__veskCall(cmd, args), [cmd, args]);
async function ok(cmd, args = {}) {
  const answer = await call(main, cmd, args);
  assert.equal(answer.ok, true, `${cmd}: ${JSON.stringify(answer.error)}`);
  return answer.data;
}
const bots = (...parts) => join(vesk.folders.home, "bots", ...parts);
const readJson = async (path) => JSON.parse(await readFile(path, "utf8"));

before(async () => {
  browser = await launchChromium();
  vesk = await startVesk();
  main = await browser.newPage();
  await main.goto(`${vesk.address}/`);
  await installCallSocket(main, vesk.token, "main");
  preview = await browser.newPage();
  await preview.goto(`${vesk.address}/`);
  await installCallSocket(preview, vesk.token, "preview");
});

after(async () => {
  await browser?.close();
  await vesk?.dispose();
});

describe("bots through the bridge", () => {
  test("two bots of one name get folders, modes and policy entries of their own", async () => {
    const bot = { name: " Release Notes ", color: "amber", provider: "claude", model: null, instructions: "Summarise merges.\n", team: null };
    const first = await ok("bots_create", { bot });
    const second = await ok("bots_create", { bot });
    assert.deepEqual([first.id, second.id], ["release-notes", "release-notes-2"]);
    assert.equal(second.name, "Release Notes");

    assert.equal(await ok("bots_set_approval_mode", { id: second.id, mode: "autonomous" }), "autonomous");
    assert.equal(await ok("bots_approval_mode", { id: first.id }), "ask");
    assert.equal(await ok("bots_approval_mode", { id: second.id }), "autonomous");
    for (const [id, mode] of [[first.id, "ask"], [second.id, "autonomous"]]) {
      const record = await readJson(bots(id, "bot.json"));
      assert.equal(record.approvalMode, mode);
      assert.equal(record.name, "Release Notes");
      assert.equal(await readFile(bots(id, "INSTRUCTIONS.md"), "utf8"), "Summarise merges.\n");
    }
    const policy = await readJson(join(vesk.folders.home, "bot-execution-policy.json"));
    assert.deepEqual(policy[first.id], { mode: "worktree", hosts: [], once: {} });
    assert.deepEqual(policy[second.id], { mode: "worktree", hosts: [], once: {} });

    // A page in another window may read the mode but not change it.
    const refused = await call(preview, "bots_set_approval_mode", { id: first.id, mode: "autonomous" });
    assert.deepEqual(refused.error, { kind: "changeRefused", message: "Open the bot in Vesk to change what it may do." });
    assert.equal((await call(preview, "bots_approval_mode", { id: first.id })).data, "ask");
  });

  test("each setting of a bot is stored and read back", async () => {
    const repo = join(vesk.folders.root, "project");
    repositoryWithOneCommit(repo);
    const project = await ok("add_repo", { path: repo, folderId: null });
    const { id } = await ok("bots_create", { bot: { name: "Settler", color: "sky", provider: "claude", model: null, instructions: "Hi.", team: null } });

    assert.deepEqual(await ok("bots_allowed_commands", { id }), []);
    assert.equal(await ok("bots_default_project", { id }), null);
    assert.equal(await ok("bots_set_default_project", { id, projectId: project.id }), null);
    assert.equal(await ok("bots_default_project", { id }), project.id);
    const gone = await call(main, "bots_set_default_project", { id, projectId: `${project.id}x` });
    assert.deepEqual(gone.error, { kind: "invalidBot", message: "that project is no longer registered in Vesk" });
    assert.equal(await ok("bots_default_project", { id }), project.id);

    const setup = await ok("bots_update_setup", { id, setup: { provider: "chatgpt", model: " gpt-5 ", team: "docs" } });
    assert.deepEqual([setup.provider, setup.model, setup.team], ["chatgpt", "gpt-5", "docs"]);
    const profile = await ok("bots_update_profile", { id, profile: { name: "Settler Two", title: "Keeper" } });
    assert.deepEqual([profile.name, profile.title], ["Settler Two", "Keeper"]);
    await ok("bots_update_instructions", { id, instructions: "  Be exact.  " });
    const detail = await ok("bots_get", { id });
    assert.deepEqual(detail, {
      id, name: "Settler Two", title: "Keeper", color: "sky", provider: "chatgpt", model: "gpt-5",
      instructions: "Be exact.", folder: bots(id), team: "docs",
    });
    assert.equal((await readJson(bots(id, "bot.json"))).defaultProjectId, project.id);
    assert.equal(await ok("bots_set_default_project", { id, projectId: null }), null);
    assert.equal(await ok("bots_default_project", { id }), null);
  });

  test("a bot made in a shell is listed, and a broken folder is left out with a warning", async () => {
    assert.equal(botFromShell(vesk.folders, "Shell Made", { instructions: "Made from a terminal.\n", env: {} }), "shell-made");
    await mkdir(bots("broken"), { recursive: true });
    await writeFile(bots("broken", "bot.json"), "{ not json");

    const listed = await ok("bots_list");
    assert.ok(listed.some((bot) => bot.id === "shell-made" && bot.name === "Shell Made"), JSON.stringify(listed));
    assert.ok(!listed.some((bot) => bot.id === "broken"));
    assert.equal((await ok("bots_get", { id: "shell-made" })).instructions, "Made from a terminal.\n");
    await until(async () => (await readFile(join(vesk.folders.home, "logs", "vesk.log"), "utf8")).includes("bot broken is left out of the list: "), { what: "the warning" });
  });
});

describe("the Bots & accounts settings", () => {
  test("each switch saves its setting, and keeps the keyboard for the next Space", async () => {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.goto(`${vesk.address}/#token=${vesk.token}`);
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    const settings = page.getByRole("dialog", { name: "Settings" });
    await settings.getByRole("navigation", { name: "Settings sections" }).getByRole("button", { name: "Bots & accounts" }).click();
    await settings.getByRole("heading", { name: "Bots & accounts" }).waitFor();
    await settings.getByText("Bots are assistants you talk to in Vesk.", { exact: false }).waitFor();
    const config = async () => (await readJson(vesk.configPath).catch(() => ({}))).bots ?? {};
    for (const [name, key, field, to] of [
      ["Use the ChatGPT plan", "chatgpt", "enabled", true],
      ["Remember what we talk about", "memory", "capture", false],
      ["Let Teb choose who answers", "decider", "enabled", true],
    ]) {
      const toggle = settings.getByRole("switch", { name });
      assert.equal(await toggle.getAttribute("aria-checked"), String(!to), name);
      await toggle.focus();
      for (const value of [to, !to, to]) {
        await page.keyboard.press("Space");
        // The file leaves out a setting back at its default (the switch's first state).
        await until(async () => ((await config())[key]?.[field] ?? !to) === value, { what: `${name} saved as ${value}` });
        await until(async () => (await toggle.getAttribute("aria-checked")) === String(value) && (await toggle.getAttribute("aria-disabled")) === null,
          { what: `${name} shown as ${value}` });
        assert.equal(await toggle.evaluate((element) => element === document.activeElement), true, `${name} keeps the keyboard`);
      }
    }
    // Each switch saved its sub-object whole, and the others as they were shown.
    assert.deepEqual(await config(), { chatgpt: { enabled: true }, decider: { enabled: true }, memory: { capture: false } });
    await page.close();
  });
});
