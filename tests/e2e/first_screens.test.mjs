// The screens a newcomer meets first, in Chromium against the real vesk_ide at 1280×800: team-map
// cards stay in view beside the docked context panel and clear of the floating toolbar after a
// reload, an installed agent's Unknown status and the add-member dialog lead to the switch that gives it a
// status, the settings search finds settings by the words of their descriptions and sections, and
// the Overview lists an agent whose settings cannot be read, the settings frame follows the window's
// width (its Global settings badge on one line), and the Bots panel says it has no bots yet and the Remote panel what it will hold.
import assert from "node:assert/strict";
import { mkdir, readFile, rm, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { inside, overlaps, restingBox } from "./lib/boxes.mjs";
import { bridgePage, launchChromium } from "./lib/chromium.mjs";
import { fakeGh } from "./lib/fake-gh.mjs";
import { repositoryWithOneCommit } from "./lib/git.mjs";
import { ARTIFACTS, freshFolders, startVesk, until } from "./lib/vesk.mjs";

let browser;
let vesk;
let page;
let ok;
let repo;
let home;

const map = () => page.getByRole("region", { name: "Team map" });
const card = (id) => page.locator(`[data-team-id="${id}"]`);
const panel = () => page.getByRole("complementary", { name: "Side panel" });
const settings = () => page.getByRole("dialog", { name: "Settings" });


async function openDockedPanel() {
  const toggle = page.getByRole("button", { name: "Toggle context panel" });
  if ((await toggle.getAttribute("aria-expanded")) !== "true") await toggle.click();
  return restingBox(panel());
}

async function closeSettings() {
  await page.keyboard.press("Escape");
  await settings().waitFor({ state: "detached" });
}

before(async () => {
  browser = await launchChromium();
  const folders = await freshFolders();
  home = folders.home;
  repo = join(folders.root, "project");
  repositoryWithOneCommit(repo);
  await writeFile(join(folders.home, "config.json"), JSON.stringify({ terminal: { shell: "/bin/bash", confirmClose: false } }));
  // A claude on PATH, so that the agent counts as installed, with Vesk's hooks not yet in it.
  const tools = await fakeGh(folders.root);
  vesk = await startVesk({ folders, env: { VESK_HEADLESS: "1", SHELL: "/bin/bash", HOME: folders.home, CLAUDE_CONFIG_DIR: undefined, ...tools.env } });
  ({ ok } = await bridgePage(browser, vesk, "first-screens-test"));
  await ok("add_repo", { path: repo, folderId: null });
  page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(`${vesk.address}/#token=${vesk.token}`);
  await map().waitFor();
});

after(async () => {
  if (page) await page.screenshot({ path: join(ARTIFACTS, "first-screens.png") }).catch(() => {});
  await browser?.close();
  await vesk?.dispose().catch(() => {});
});

const setupTooltip = "Agent status needs “Use Claude Code in Vesk”, in Settings → Agents & Team. Select to open it.";

describe("the team map at 1280×800", () => {
  test("the add-member dialog and the Unknown status say what gives an agent its status, and open it", async () => {
    await map().getByRole("button", { name: "Add member" }).click();
    const dialog = page.getByRole("dialog", { name: "Add a member" });
    await dialog.getByLabel("Role").fill("Lead");
    await dialog.getByText("Agent status needs “Use Claude Code in Vesk”, in Settings → Agents & Team.").waitFor();
    await dialog.getByRole("button", { name: "Open Agents & Team settings" }).click();
    await settings().getByRole("heading", { name: "Agents & Team" }).waitFor();
    assert.equal(await dialog.count(), 0);
    // The keyboard lands on the switch the note names.
    const named = settings().getByRole("switch", { name: "Use Claude Code in Vesk" });
    await until(() => named.evaluate((element) => element === document.activeElement), { what: "the named switch focused" });
    await closeSettings();

    await map().getByRole("button", { name: "Add member" }).click();
    await dialog.getByLabel("Role").fill("Lead");
    await dialog.getByRole("button", { name: "Add", exact: true }).click();
    const lead = await until(async () => (await ok("team_snapshot")).members.find((m) => m.role === "Lead" && m.sessionId), { what: "the Lead in its terminal" });
    await card(lead.id).locator(".terminal-view").waitFor();
    // The projects panel's agent strip says the same of the running agent's Unknown mark.
    const chip = page.getByRole("group", { name: /^\d+ agents?\b/ }).getByRole("button", { name: setupTooltip });
    await chip.click();
    await settings().getByRole("heading", { name: "Agents & Team" }).waitFor();
    await closeSettings();
    await card(lead.id).getByRole("button", { name: "Close terminal" }).click();
    const unknown = card(lead.id).getByRole("button", { name: "Unknown" });
    await unknown.waitFor();
    assert.equal(await unknown.getAttribute("title"), setupTooltip);
    await unknown.click();
    await settings().getByRole("heading", { name: "Agents & Team" }).waitFor();
    await settings().getByRole("switch", { name: "Use Claude Code in Vesk" }).waitFor();
    await closeSettings();
  });

  test("a tooltip leaves with the click on its button", async () => {
    const tooltip = page.getByRole("tooltip");
    const addMember = map().getByRole("button", { name: "Add member" });
    await addMember.hover();
    await tooltip.filter({ hasText: "Add member" }).waitFor();
    await addMember.click();
    await page.getByRole("dialog", { name: "Add a member" }).waitFor();
    assert.equal(await tooltip.count(), 0, "the tooltip stays above the dialog");
    // Closed with the mouse, the dialog gives the focus back without bringing the tooltip back.
    await page.getByRole("dialog", { name: "Add a member" }).getByRole("button", { name: "Cancel" }).click();
    await page.getByRole("dialog", { name: "Add a member" }).waitFor({ state: "detached" });
    assert.equal(await tooltip.count(), 0, "the tooltip comes back with the focus");

    const open = map().getByRole("button", { name: "Open terminal" }).first();
    await open.hover();
    await tooltip.filter({ hasText: "Open terminal" }).waitFor();
    await open.click();
    await map().locator(".terminal-view").first().waitFor();
    assert.equal(await tooltip.count(), 0, "the tooltip stays over the open card");
    await map().getByRole("button", { name: "Close terminal" }).first().click();
    await open.waitFor();
  });

  test("new cards land beside the docked panel, inside the map", async () => {
    const panelBox = await openDockedPanel();
    const mapBox = await map().boundingBox();
    const added = [];
    for (const role of ["Planner", "Coder", "Tester", "Reviewer", "Writer"]) {
      added.push(await ok("team_add_member", {
        member: { kind: "agent", role, orchestrator: false, task: "", acceptance: "", dependsOn: [], worktree: repo },
      }));
      const box = await restingBox(card(added.at(-1).id));
      for (const member of added) {
        const at = await restingBox(card(member.id));
        assert.ok(inside(at, mapBox), `${member.role} inside the map: ${JSON.stringify({ at, mapBox })}`);
        assert.ok(!overlaps(at, panelBox), `${member.role} clear of the panel: ${JSON.stringify({ at, panelBox })}`);
      }
      assert.ok(box.width > 0);
    }
  });

  test("after a reload an open card sits clear of the floating toolbar and the search button", async () => {
    const lead = (await ok("team_snapshot")).members.find((m) => m.role === "Lead");
    await card(lead.id).getByRole("button", { name: "Open terminal" }).click();
    await card(lead.id).locator(".terminal-view").waitFor();
    await page.reload();
    await card(lead.id).locator(".terminal-view").waitFor();
    const at = await restingBox(card(lead.id));
    const mapBox = await map().boundingBox();
    const toolbar = await map().getByRole("toolbar", { name: "Team actions" }).boundingBox();
    const search = await map().getByRole("button", { name: "Find a node" }).boundingBox();
    assert.ok(!overlaps(at, toolbar), JSON.stringify({ at, toolbar }));
    assert.ok(!overlaps(at, search), JSON.stringify({ at, search }));
    assert.ok(inside(at, mapBox), JSON.stringify({ at, mapBox }));
    if ((await page.getByRole("button", { name: "Toggle context panel" }).getAttribute("aria-expanded")) === "true") {
      assert.ok(!overlaps(at, await restingBox(panel())), "clear of the panel");
    }
  });
});

describe("the settings search", () => {
  test("finds settings by their labels, sections and keywords", async () => {
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    const search = settings().getByRole("searchbox", { name: "Search settings" });
    const results = settings().getByRole("listbox", { name: "Search results" });
    const labels = async () => (await results.getByRole("option").locator("span > span:first-child").allTextContents());
    for (const [query, expected] of [
      ["notificacao", ["Agent finished", "Agent needs you", "New version available"]],
      ["fonte", ["Font", "Font size"]],
      ["process", ["Run terminals in a separate process (experimental)"]],
    ]) {
      await search.fill(query);
      await until(async () => JSON.stringify(await labels()) === JSON.stringify(expected), { what: `the results of ${query}`, timeout: 5000 }).catch(async () => {
        assert.deepEqual(await labels(), expected, query);
      });
    }
    // A result opens its section: the notification switches save at once.
    await search.fill("agent finished");
    await page.keyboard.press("Enter");
    await settings().getByRole("heading", { name: "System" }).waitFor();
    await settings().getByRole("switch", { name: "Agent finished" }).click();
    await until(async () => JSON.parse(await readFile(vesk.configPath, "utf8")).notifications?.onDone === false, { what: "the switch saved" });
    await closeSettings();
  });

  test("Overview lists an agent whose settings cannot be read", async () => {
    const file = join(home, ".claude", "settings.json");
    const before = await readFile(file, "utf8").catch(() => null);
    await mkdir(join(home, ".claude"), { recursive: true });
    await writeFile(file, "{ not json");
    try {
      await page.getByRole("button", { name: "Settings", exact: true }).click();
      await settings().getByRole("navigation", { name: "Settings sections" }).getByRole("button", { name: "Agents & Team" }).click();
      await settings().getByRole("button", { name: "Check again" }).click();
      await settings().getByTestId("agent-badge-claude").filter({ hasText: "Settings cannot be read" }).waitFor();
      await settings().getByRole("navigation", { name: "Settings sections" }).getByRole("button", { name: "Overview" }).click();
      const row = settings().getByRole("button", { name: /Claude Code\s*Settings cannot be read/ });
      await row.waitFor();
      assert.equal(await settings().getByText("Nothing needs attention right now.").count(), 0);
      await page.screenshot({ path: join(ARTIFACTS, "settings-overview-attention.png") }).catch(() => {});
      await row.click();
      await settings().getByRole("heading", { name: "Agents & Team" }).waitFor();
    } finally {
      if (before === null) await rm(file, { force: true });
      else await writeFile(file, before);
      await closeSettings();
    }
  });

  test("the section list turns into a select at 645 px and the Esc hint goes at 480 px; the Global settings badge keeps one line", async () => {
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    const list = settings().getByRole("navigation", { name: "Settings sections" });
    const select = settings().getByRole("combobox", { name: "Settings sections" });
    const hint = settings().getByRole("button", { name: /Back to workspace/ }).locator("kbd");
    const badge = settings().getByText("Global settings", { exact: true });
    const oneLine = (await badge.boundingBox()).height;
    try {
      for (const [width, listShown, hintShown] of [[700, true, true], [646, true, true], [645, false, true], [481, false, true], [480, false, false]]) {
        await page.setViewportSize({ width, height: 800 });
        assert.deepEqual([await list.isVisible(), await select.isVisible(), await hint.isVisible()], [listShown, !listShown, hintShown], `at ${width} px`);
        assert.equal((await badge.boundingBox()).height, oneLine, `the badge on one line at ${width} px`);
        if (width === 645) await page.screenshot({ path: join(ARTIFACTS, "settings-645.png") }).catch(() => {});
      }
    } finally {
      await page.setViewportSize({ width: 1280, height: 800 });
      await closeSettings();
    }
  });
});

describe("the side panels", () => {
  test("the empty Bots panel says there are no bots or channels yet; Remote says no hosts were added", async () => {
    const nav = page.getByRole("navigation", { name: "Primary navigation" });
    await nav.getByRole("button", { name: "Bots" }).click();
    await page.getByRole("region", { name: "Bots" }).getByText("No bots yet.").first().waitFor();
    await page.getByRole("region", { name: "Channels" }).getByText("No channels yet.").waitFor();
    await nav.getByRole("button", { name: "Remote" }).click();
    await page.getByRole("region", { name: "Remote" }).getByText("No SSH hosts added").waitFor();
    await page.getByText("Add an SSH host to develop on another machine.").waitFor();
    await nav.getByRole("button", { name: "Projects" }).click();
  });

  test("a host saved in another window shows in the Remote list once this window has the focus again", async () => {
    const nav = page.getByRole("navigation", { name: "Primary navigation" });
    await nav.getByRole("button", { name: "Remote" }).click();
    const hosts = page.getByRole("region", { name: "Remote" });
    await hosts.getByText("No SSH hosts added").waitFor();
    const other = await bridgePage(browser, vesk, "other-window");
    const saved = await other.call("remote_host_save", { id: null, label: "Build box", alias: "build-box", serverDirectory: null });
    assert.equal(saved.ok, true, JSON.stringify(saved.error));
    await other.page.close();
    await page.bringToFront();
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await hosts.getByText("Build box").waitFor();
    await nav.getByRole("button", { name: "Projects" }).click();
  });
});
