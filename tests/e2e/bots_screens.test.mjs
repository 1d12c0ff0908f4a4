// The bots screens in Debian's Chromium against the real vesk_ide: the creation wizard (switching
// the engine clears the model, the new bot is selected in place of a selected channel), a planted project grant revoked, a shell refused as a command
// pattern, the title, approval mode, default project and memories saved from the details, a skill
// folder reviewed, installed, disabled and removed, the add-member dialog's bot choice, and a
// deletion that names the team members going with the bot, where the focus goes after the wizard at
// 700 px, the fade that says more rows follow in a dialog taller than the window, and Escape in the
// narrow drawer's thread search. Each change is read back through the
// program's bridge or on disk.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { mkdir, readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { bridgePage, launchChromium } from "./lib/chromium.mjs";
import { ARTIFACTS, botFromShell, freshFolders, startVesk, until } from "./lib/vesk.mjs";
import { repositoryWithOneCommit } from "./lib/git.mjs";

let browser;
let vesk;
let page;
let ok;
let folders;
let skillFolder;

let shellyId;
let project;
let leadId;

before(async () => {
  browser = await launchChromium();
  await mkdir(ARTIFACTS, { recursive: true });
  folders = await freshFolders();
  shellyId = botFromShell(folders, "Shelly");
  // The folder dialog answers with this skill folder.
  skillFolder = join(folders.root, "release-notes");
  await mkdir(join(skillFolder, "templates"), { recursive: true });
  await writeFile(join(skillFolder, "SKILL.md"), "---\nname: release-notes\ndescription: Writes release notes from merged changes.\n---\nRead the merged changes, then write the notes.\n");
  await writeFile(join(skillFolder, "templates", "notes.md"), "# Notes\n");
  vesk = await startVesk({ folders, env: { VESK_HEADLESS: "1", HOME: folders.home, VESK_FAKE_DIALOG: JSON.stringify(skillFolder) } });
  // Commands that change what a bot may do answer only the main window.
  ({ ok } = await bridgePage(browser, vesk, "main"));
  repositoryWithOneCommit(join(folders.root, "app"));
  project = await ok("add_repo", { path: join(folders.root, "app"), folderId: null });
  // A grant planted in the bot's own file, as an approved access request leaves it.
  const botJson = join(folders.home, "bots", shellyId, "bot.json");
  const settings = JSON.parse(await readFile(botJson, "utf8"));
  settings.projects = [{ id: project.id, name: "app" }];
  await writeFile(botJson, JSON.stringify(settings, null, 2));
  page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await page.goto(`${vesk.address}/#token=${vesk.token}`);
  await page.getByRole("navigation", { name: "Primary navigation" }).getByRole("button", { name: "Bots" }).click();
});

after(async () => {
  await browser?.close();
  await vesk?.dispose().catch(() => {});
});

const botsPanel = () => page.getByRole("region", { name: "Bots" });
const botRow = (name) => botsPanel().getByRole("button", { name, exact: true });

/** Picks the bot and opens its Configuration dialog. */
async function configure(name) {
  await botRow(name).click();
  await page.getByRole("button", { name: `Configuration: ${name}` }).click();
  const dialog = page.getByRole("dialog", { name: "Configuration" });
  await dialog.getByRole("textbox", { name: "Name" }).waitFor();
  return dialog;
}

async function closeDialog(dialog) {
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });
}

/** Presses Tab `times` times in `dialog`; no control it focuses sits under the fade that says more follows. */
async function tabClearOfTheFade(dialog, times) {
  for (let i = 0; i < times; i++) {
    await page.keyboard.press("Tab");
    const overlap = () => dialog.evaluate((frame) => {
      const focused = document.activeElement.getBoundingClientRect();
      const fade = frame.querySelector("[data-more-below]")?.getBoundingClientRect();
      if (!fade || focused.bottom <= fade.top + 1 || focused.top >= fade.bottom) return null;
      return `${document.activeElement.outerHTML.slice(0, 80)} at ${focused.top}-${focused.bottom}, the fade at ${fade.top}-${fade.bottom}`;
    });
    // A loaded machine may lay out the scroll and the fade a frame or two after the key.
    let last = await overlap();
    for (let tries = 0; last !== null && tries < 20; tries++) {
      await page.waitForTimeout(100);
      last = await overlap();
    }
    assert.equal(last, null, "a focused control under the fade");
  }
}

describe("bots screens", () => {
  test("the wizard creates a bot and selects it in place of the channel; switching the engine clears the model", async () => {
    await ok("channels_create", { channel: { name: "ops", members: [] } });
    await page.reload();
    await page.getByRole("navigation", { name: "Primary navigation" }).getByRole("button", { name: "Bots" }).click();
    const channel = botsPanel().getByRole("button", { name: /ops/ });
    await channel.click();
    await until(async () => (await channel.getAttribute("aria-current")) === "true", { what: "the channel selected" });
    await botsPanel().getByRole("button", { name: "New bot" }).click();
    const wizard = page.getByRole("dialog", { name: "Create a bot" });
    const next = wizard.getByRole("button", { name: "Next" });
    await wizard.getByRole("textbox", { name: "Name" }).fill("…!");
    assert.equal(await next.isDisabled(), true);
    await wizard.getByRole("textbox", { name: "Name" }).fill("Bento");
    await wizard.getByRole("textbox", { name: "Team label" }).fill("infra");
    await wizard.getByRole("button", { name: "Teal" }).click();
    await next.click();

    await wizard.getByText("Step 2 of 4").waitFor();
    await wizard.getByRole("radio", { name: "ChatGPT / Codex" }).click();
    // A model is chosen from the engine's catalogue, never typed: with a catalogue a chosen model
    // is cleared by another engine; without one only the engine's default is offered.
    const model = wizard.getByLabel("Model", { exact: true });
    assert.equal(await model.evaluate((el) => el.tagName), "SELECT");
    if ((await model.locator("option").count()) > 1) {
      await model.selectOption({ index: 1 });
      assert.notEqual(await model.inputValue(), "");
    } else {
      assert.deepEqual(await model.locator("option").allInnerTexts(), ["Engine default"]);
    }
    await wizard.getByRole("radio", { name: "Claude (CLI)" }).click();
    await until(async () => (await wizard.getByLabel("Model", { exact: true }).inputValue()) === "", { what: "the model cleared" });
    await next.click();

    await wizard.getByRole("textbox", { name: "Instructions" }).fill("You keep the build green.");
    await next.click();
    await wizard.getByText("Ready to add it to the team?").waitFor();
    await wizard.getByRole("button", { name: "Add to the team" }).click();
    await wizard.waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Configuration: Bento" }).waitFor();
    assert.equal(await channel.getAttribute("aria-current"), null);
    assert.equal(await botsPanel().getByRole("button", { name: /^Bento/ }).first().getAttribute("aria-current"), "true");
    await page.screenshot({ path: join(ARTIFACTS, "bots-created-in-place-of-channel.png") });
    const bento = (await ok("bots_list", {})).find((b) => b.name === "Bento");
    assert.deepEqual({ ...bento, id: undefined }, { id: undefined, name: "Bento", color: "teal", provider: "claude", model: null, team: "infra" });
    const detail = await ok("bots_get", { id: bento.id });
    assert.equal(await readFile(join(detail.folder, "bot.json"), "utf8").then((t) => JSON.parse(t).team), "infra");
  });

  test("at 1280×800 the Configuration fades its last row shown while more rows follow, and not once scrolled to the end", async () => {
    await page.setViewportSize({ width: 1280, height: 800 });
    try {
      const dialog = await configure("Shelly");
      const fade = dialog.locator("[data-more-below]");
      const mcp = dialog.getByRole("button", { name: /^MCP servers/ });
      await mcp.waitFor({ state: "attached" });
      // The MCP servers row, the last one, is below the fold.
      const below = () => mcp.evaluate((row) => row.getBoundingClientRect().top >= row.closest(".overflow-y-auto").getBoundingClientRect().bottom);
      assert.equal(await below(), true);
      await fade.waitFor();
      await page.screenshot({ path: join(ARTIFACTS, "bots-configuration-more-below.png") }).catch(() => {});
      await tabClearOfTheFade(dialog, 12);
      await mcp.evaluate((row) => row.scrollIntoView({ block: "end" }));
      await fade.waitFor({ state: "detached" });
      assert.equal(await below(), false);
      await closeDialog(dialog);
    } finally {
      await page.setViewportSize({ width: 1400, height: 900 });
    }
  });

  test("at 640×400, as 1280×800 at 200 %, the wizard fades its bottom while Next is below the fold, and not once scrolled to it", async () => {
    await page.setViewportSize({ width: 640, height: 400 });
    try {
      await page.getByRole("navigation", { name: "Primary navigation" }).first().getByRole("button", { name: "Bots" }).click();
      await page.getByRole("dialog", { name: "Bots" }).getByRole("button", { name: "New bot" }).click();
      const wizard = page.getByRole("dialog", { name: "Create a bot" });
      const fade = wizard.locator("[data-more-below]");
      const next = wizard.getByRole("button", { name: "Next" });
      await fade.waitFor();
      assert.equal(await next.evaluate((button) => button.getBoundingClientRect().top >= button.closest("[role=dialog]").getBoundingClientRect().bottom), true);
      await page.screenshot({ path: join(ARTIFACTS, "bots-wizard-more-below.png") }).catch(() => {});
      // Tab from the Name field to Team label, the last one above the fade, which it then leaves.
      await tabClearOfTheFade(wizard, 2);
      await next.evaluate((button) => button.scrollIntoView({ block: "end" }));
      await fade.waitFor({ state: "detached" });
      await closeDialog(wizard);
    } finally {
      await page.setViewportSize({ width: 1400, height: 900 });
    }
  });

  test("a planted project grant is revoked from the Projects dialog", async () => {
    const dialog = await configure("Shelly");
    await dialog.getByRole("button", { name: /^Projects.*1 accessible/ }).click();
    const projects = page.getByRole("dialog", { name: "Projects" });
    await projects.getByRole("button", { name: "Remove access to app and its bot team workers" }).click();
    await projects.getByText("No projects yet.").waitFor();
    assert.deepEqual(await ok("bots_grants", { id: shellyId }), []);
    await projects.getByRole("button", { name: "Done" }).click();
    await dialog.getByRole("button", { name: /^Projects.*0 accessible/ }).waitFor();
    await closeDialog(dialog);
  });

  test("a shell is refused as a command pattern; a plain one is added and removed", async () => {
    const dialog = await configure("Shelly");
    await dialog.getByRole("button", { name: /^Commands/ }).click();
    const commands = page.getByRole("dialog", { name: "Commands" });
    await commands.getByText("No commands yet.").waitFor();
    await commands.getByRole("button", { name: "Add commands" }).click();
    const add = page.getByRole("dialog", { name: "Add commands" });
    await add.getByRole("textbox", { name: "Patterns" }).fill("bash *\n");
    await add.getByRole("button", { name: "Add", exact: true }).click();
    await add.getByRole("alert").waitFor();
    assert.deepEqual(await ok("bots_allowed_commands", { id: shellyId }), []);
    await add.getByRole("textbox", { name: "Patterns" }).fill("  git status  \n\n");
    await add.getByRole("button", { name: "Add", exact: true }).click();
    await add.waitFor({ state: "detached" });
    await commands.getByRole("button", { name: "Remove git status" }).waitFor();
    assert.deepEqual(await ok("bots_allowed_commands", { id: shellyId }), ["git status"]);
    await commands.getByRole("button", { name: "Remove git status" }).click();
    await commands.getByText("No commands yet.").waitFor();
    assert.deepEqual(await ok("bots_allowed_commands", { id: shellyId }), []);
    await commands.getByRole("button", { name: "Done" }).click();
    await closeDialog(dialog);
  });

  test("with no triggers yet, Tab from the focused Triggers heading reaches Back to configuration", async () => {
    const dialog = await configure("Shelly");
    await dialog.getByRole("button", { name: /^Triggers/ }).click();
    await dialog.getByText("No triggers yet.").waitFor();
    const focusedText = () => page.evaluate(() => document.activeElement?.textContent ?? "");
    await until(async () => (await focusedText()) === "Triggers", { what: "the focus on the Triggers heading" });
    await page.keyboard.press("Tab");
    assert.equal(await focusedText(), "Back to configuration");
    await page.keyboard.press("Enter");
    await until(() => dialog.getByRole("button", { name: /^Triggers/ }).evaluate((el) => el === document.activeElement), { what: "the focus on the Triggers row" });
    await closeDialog(dialog);
  });

  test("the title, the approval mode and the default project are saved from the details", async () => {
    const dialog = await configure("Shelly");
    await dialog.getByRole("textbox", { name: "Title" }).fill("Keeps shells out");
    await dialog.getByRole("button", { name: "Save", exact: true }).click();
    await until(async () => (await ok("bots_get", { id: shellyId })).title === "Keeps shells out", { what: "the title saved" });
    await dialog.getByRole("button", { name: "Save", exact: true }).waitFor({ state: "detached" });

    await dialog.getByRole("button", { name: /^Usage/ }).click();
    const usage = page.getByRole("dialog", { name: "Usage" });
    await usage.getByRole("button", { name: "Act autonomously" }).click();
    await until(async () => (await ok("bots_approval_mode", { id: shellyId })) === "autonomous", { what: "the approval mode saved" });
    await until(async () => (await usage.getByRole("button", { name: "Act autonomously" }).getAttribute("aria-pressed")) === "true", { what: "the mode shown" });
    await usage.getByRole("button", { name: "Cancel" }).click();
    await usage.waitFor({ state: "detached" });

    await dialog.getByRole("button", { name: /^Default project.*No default project/ }).click();
    const chooser = page.getByRole("dialog", { name: "Default project" });
    await chooser.getByRole("combobox", { name: "Default project" }).selectOption({ label: "app" });
    await chooser.getByRole("button", { name: "Save" }).click();
    await chooser.waitFor({ state: "detached" });
    assert.equal(await ok("bots_default_project", { id: shellyId }), project.id);
    await dialog.getByRole("button", { name: /^Default project.*app/ }).waitFor();
    await closeDialog(dialog);
    await page.getByText("Context: app").waitFor();
  });
  test("memories are saved from the details and read back", async () => {
    const dialog = await configure("Shelly");
    await dialog.getByRole("button", { name: /^Memories.*0 saved/ }).click();
    const memories = page.getByRole("dialog", { name: "Memories" });
    const save = memories.getByRole("button", { name: "Save" });
    assert.equal(await save.isDisabled(), true);
    await memories.getByRole("textbox", { name: "Memories" }).fill("- Prefers small commits\n- Builds with Ninja\n");
    await save.click();
    await until(async () => (await ok("bots_memory", { id: shellyId })).text.includes("Builds with Ninja"), { what: "the memory saved" });
    await until(() => save.isDisabled(), { what: "Save disabled once saved" });
    await memories.getByRole("button", { name: "Done" }).click();
    await dialog.getByRole("button", { name: /^Memories.*2 saved/ }).waitFor();
    await closeDialog(dialog);
  });

  test("a skill folder is reviewed, installed, disabled and removed from the Tools tab", async () => {
    await botRow("Shelly").click();
    await page.getByRole("button", { name: "Follow work" }).click();
    const panel = page.getByRole("complementary", { name: "Bot workspace" });
    await panel.getByRole("tab", { name: "Tools" }).click();
    const skills = panel.getByRole("region", { name: "Skills" });
    await skills.getByText("No skills yet.").waitFor();
    await skills.getByRole("button", { name: "Add skill" }).click();

    const review = page.getByRole("dialog", { name: "Review skill" });
    await review.getByText("Install release-notes for this bot only.", { exact: false }).waitFor();
    await review.getByText("templates/notes.md").waitFor();
    await review.getByText("Read the merged changes, then write the notes.", { exact: false }).waitFor();
    await review.getByRole("button", { name: "Install skill" }).click();
    await review.waitFor({ state: "detached" });
    const toggle = skills.getByRole("switch", { name: "Enable release-notes" });
    assert.equal(await toggle.getAttribute("aria-checked"), "true");
    assert.deepEqual(await ok("bots_skills_inventory", { id: shellyId }).then((list) => list.map((s) => [s.name, s.enabled])), [["release-notes", true]]);

    await toggle.click();
    await until(async () => (await toggle.getAttribute("aria-checked")) === "false", { what: "the skill disabled" });
    assert.deepEqual(await ok("bots_skills_inventory", { id: shellyId }).then((list) => list.map((s) => s.enabled)), [false]);

    await skills.getByRole("button", { name: /release-notes/ }).click();
    const installed = page.getByRole("dialog", { name: "release-notes" });
    await installed.getByRole("button", { name: "Remove" }).click();
    await installed.waitFor({ state: "detached" });
    await skills.getByText("No skills yet.").waitFor();
    assert.deepEqual(await ok("bots_skills_inventory", { id: shellyId }), []);
    await page.getByRole("button", { name: "Close work panel" }).click();
  });
  test("the add-member dialog offers the bots not yet in this team", async () => {
    leadId = botFromShell(folders, "Lead");
    const nav = page.getByRole("navigation", { name: "Primary navigation" });
    await nav.getByRole("button", { name: "Projects" }).click();
    const map = page.getByRole("region", { name: "Team map" });
    await map.getByRole("button", { name: "Add member" }).click();
    const add = page.getByRole("dialog", { name: "Add a member" });
    await add.getByRole("combobox", { name: "Member" }).selectOption("bot");
    const bots = add.getByRole("combobox", { name: "Bot" });
    await until(async () => (await bots.locator("option").allTextContents()).includes("Lead"), { what: "the bot made from a shell" });
    assert.deepEqual(await bots.locator("option").allTextContents(), ["Bento", "Lead", "Shelly"]);
    await bots.selectOption({ label: "Lead" });
    await add.getByRole("button", { name: "Add", exact: true }).click();
    await add.waitFor({ state: "detached" });
    const lead = await until(async () => (await ok("team_snapshot", {})).members.find((m) => m.botId === leadId), { what: "the bot in the team" });
    assert.deepEqual([lead.kind, lead.role, lead.orchestrator], ["bot", "Lead", true]);

    await map.getByRole("button", { name: "Add member" }).click();
    await add.getByRole("combobox", { name: "Member" }).selectOption("bot");
    assert.deepEqual(await add.getByRole("combobox", { name: "Bot" }).locator("option").allTextContents(), ["Bento", "Shelly"]);
    await add.getByRole("button", { name: "Cancel" }).click();
    await nav.getByRole("button", { name: "Bots" }).click();
  });
  test("deleting a bot names the team members that go with it", async () => {
    const lead = (await ok("team_snapshot", {})).members.find((m) => m.botId === leadId);
    await ok("team_add_member", {
      member: { kind: "agent", role: "Reviewer", harness: null, parentId: lead.id, orchestrator: false, task: "Review the change", acceptance: "", dependsOn: [], worktree: lead.worktree },
    });
    const dialog = await configure("Lead");
    await dialog.getByRole("button", { name: "Delete bot" }).click();
    const confirm = page.getByRole("alertdialog", { name: "Delete Lead?" });
    await confirm.getByText("Team members that go with it").waitFor();
    await confirm.getByText("Lead · +1 under it").waitFor();
    await confirm.getByText("Reviewer", { exact: true }).waitFor();
    await page.screenshot({ path: join(ARTIFACTS, "bots-delete-impact.png") }).catch(() => {});
    const folder = (await ok("bots_get", { id: leadId })).folder;
    await confirm.getByRole("button", { name: "Delete", exact: true }).click();
    await confirm.waitFor({ state: "detached" });
    await dialog.waitFor({ state: "detached" });
    await botRow("Lead").waitFor({ state: "detached" });
    await page.getByText("Pick a bot in the list to talk to it.").waitFor();
    assert.equal((await ok("bots_list", {})).some((b) => b.id === leadId), false);
    assert.equal(existsSync(folder), false);
    const roles = (await ok("team_snapshot", {})).members.map((m) => m.role);
    assert.equal(roles.includes("Lead") || roles.includes("Reviewer"), false);
  });

  test("at 700 px the wizard, opened from the Bots drawer, hands the focus, ringed, to the rail's Bots entry when cancelled and to the new bot's composer when done", async () => {
    await page.setViewportSize({ width: 700, height: 800 });
    const rail = page.getByRole("navigation", { name: "Primary navigation" }).first();
    const focused = (locator) => locator.evaluate((element) => element === document.activeElement);
    const openWizard = async () => {
      await rail.getByRole("button", { name: "Bots" }).click();
      const drawer = page.getByRole("dialog", { name: "Bots" });
      await drawer.getByRole("button", { name: "New bot" }).click();
      await drawer.waitFor({ state: "detached" });
      return page.getByRole("dialog", { name: "Create a bot" });
    };
    try {
      let wizard = await openWizard();
      await wizard.getByRole("textbox", { name: "Name" }).waitFor();
      await page.keyboard.press("Escape");
      await wizard.waitFor({ state: "detached" });
      await until(() => focused(rail.getByRole("button", { name: "Bots" })), { what: "the focus on the rail's Bots entry", timeout: 5000 });
      // Given by script after Escape, the focus shows the keyboard's ring.
      assert.equal(await rail.getByRole("button", { name: "Bots" }).evaluate((button) => getComputedStyle(button).outlineStyle), "solid");

      wizard = await openWizard();
      await wizard.getByRole("textbox", { name: "Name" }).fill("Miso");
      await wizard.getByRole("button", { name: "Next" }).click();
      await wizard.getByText("Step 2 of 4").waitFor();
      await wizard.getByRole("button", { name: "Next" }).click();
      await wizard.getByRole("textbox", { name: "Instructions" }).fill("You answer briefly.");
      await wizard.getByRole("button", { name: "Next" }).click();
      await wizard.getByRole("button", { name: "Add to the team" }).click();
      await wizard.waitFor({ state: "detached" });
      await until(() => focused(page.getByRole("textbox", { name: "Message Miso" })), { what: "the focus on Miso's composer", timeout: 5000 });
      await page.screenshot({ path: join(ARTIFACTS, "bots-wizard-narrow-focus.png") }).catch(() => {});
    } finally {
      await page.setViewportSize({ width: 1400, height: 900 });
    }
  });

  test("in the narrow drawer Escape closes the thread search, then the drawer", async () => {
    await page.setViewportSize({ width: 900, height: 800 });
    try {
      // The key opens the drawer only once the narrow layout has put the side panel away.
      await botsPanel().first().waitFor({ state: "hidden" });
      await page.keyboard.press("Control+Shift+B");
      const drawer = page.getByRole("dialog", { name: "Bots" });
      await drawer.waitFor();
      const search = drawer.getByRole("button", { name: "Search conversations" });
      const shelly = drawer.getByRole("button", { name: "Shelly", exact: true });
      // The drawer shows the selected bot's threads, or the list when none is selected: wait for
      // one of them before looking which.
      await search.or(shelly).first().waitFor();
      if (!(await search.isVisible())) {
        await shelly.click();
        await drawer.waitFor({ state: "detached" });
        await page.keyboard.press("Control+Shift+B");
      }
      await search.click();
      const field = drawer.getByRole("textbox", { name: "Search threads" });
      await field.fill("release");
      await page.keyboard.press("Escape");
      await field.waitFor({ state: "detached" });
      assert.equal(await drawer.isVisible(), true);
      assert.equal(await search.evaluate((button) => button === document.activeElement), true);
      await page.screenshot({ path: join(ARTIFACTS, "bots-drawer-search-escape.png") }).catch(() => {});
      await page.keyboard.press("Escape");
      await drawer.waitFor({ state: "detached" });
    } finally {
      await page.setViewportSize({ width: 1400, height: 900 });
    }
  });
});
