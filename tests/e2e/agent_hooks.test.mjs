// Agent hooks in Debian's Chromium against the real vesk_ide, with a fake `claude` on PATH that
// runs the installed hook commands through `sh -c` as Claude Code does: switching the agent on in
// Agents & Team writes its hooks, an agent added on the team map runs it, its member's status
// follows the hook events, and switching it off leaves settings.json as it was, byte for byte.
import assert from "node:assert/strict";
import { mkdir, readFile, writeFile } from "node:fs/promises";
import { join, resolve } from "node:path";
import { after, before, describe, test } from "node:test";
import { chromium } from "playwright-core";
import { ARTIFACTS, freshFolders, installCallSocket, startVesk, until } from "./lib/vesk.mjs";
import { git, repositoryWithOneCommit } from "./lib/git.mjs";

const CHROMIUM = process.env.CHROMIUM ?? "/usr/bin/chromium";
const FAKE_CLAUDE = resolve(import.meta.dirname, "../../testing/fake_claude");

// A settings file as Claude Code writes it (two spaces), with a hook of the user's own.
const USER_SETTINGS = `{
  "model": "opus",
  "hooks": {
    "Stop": [
      {
        "hooks": [
          {
            "type": "command",
            "command": "true"
          }
        ]
      }
    ]
  }
}
`;

let browser;
let vesk;

before(async () => {
  browser = await chromium.launch({ executablePath: CHROMIUM, args: ["--no-sandbox", "--disable-3d-apis"] });
  await mkdir(ARTIFACTS, { recursive: true });
});

after(async () => {
  await browser?.close();
  await vesk?.dispose().catch(() => {});
});

const area = (page) => page.getByRole("region", { name: "Team map" });

async function screen(page) {
  const rows = page.locator(".terminal-view .xterm-rows").first();
  if ((await rows.count()) === 0) return "";
  return (await rows.innerText()).replace(/\u00a0/g, " ");
}

async function screenHas(page, text) {
  try {
    await until(async () => (await screen(page)).includes(text), { what: text, timeout: 15000 });
  } catch (error) {
    await page.screenshot({ path: join(ARTIFACTS, "agent-hooks-failure.png") }).catch(() => {});
    throw new Error(`${error.message}; the screen reads:\n${await screen(page)}`);
  }
}

/** Adds a Claude Code member on the map; its terminal card opens and its details show in the panel. */
async function addClaude(page) {
  await area(page).getByRole("button", { name: "Add member" }).click();
  const dialog = page.getByRole("dialog", { name: "Add a member" });
  await dialog.getByLabel("Role").fill("Coder");
  await dialog.getByLabel("Agent", { exact: true }).selectOption({ label: "Claude Code" });
  await dialog.getByRole("button", { name: "Add", exact: true }).click();
}

/** Agents & Team, Setup tab, opened from the navigation. */
async function openAgentsSettings(page) {
  await page.getByRole("navigation", { name: "Primary navigation" }).getByRole("button", { name: "Settings" }).click();
  await page.getByRole("navigation", { name: "Settings sections" }).getByRole("button", { name: "Agents & Team" }).click();
  return page.getByRole("dialog", { name: "Settings" });
}

describe("agent hooks", () => {
  test("switched on, Claude Code is offered, followed through its hooks, and leaves no trace when off", async () => {
    const folders = await freshFolders();
    const repo = join(folders.root, "project");
    repositoryWithOneCommit(repo);
    await writeFile(join(folders.home, "config.json"), JSON.stringify({ terminal: { shell: "/bin/bash" } }));
    const settingsPath = join(folders.home, ".claude", "settings.json");
    await mkdir(join(folders.home, ".claude"));
    await writeFile(settingsPath, USER_SETTINGS);

    vesk = await startVesk({
      folders,
      env: { VESK_HEADLESS: "1", SHELL: "/bin/bash", HOME: folders.home, PATH: `${FAKE_CLAUDE}:${process.env.PATH}`, CLAUDE_CONFIG_DIR: undefined },
    });
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.goto(`${vesk.address}/#token=${vesk.token}`);
    await page.getByRole("navigation", { name: "Primary navigation" }).waitFor();
    await installCallSocket(page, vesk.token, "agent-hooks-test");
    const added = await page.evaluate((args) => window.__veskCall("add_repo", args), { path: repo, folderId: null });
    assert.equal(added.ok, true, JSON.stringify(added.error));
    await page.reload();

    let settings = await openAgentsSettings(page);
    const row = settings.locator("[data-agent=claude]");
    await row.getByText("Detected").waitFor();
    await settings.getByRole("switch", { name: "Use Claude Code in Vesk" }).click();
    await row.getByText("Active").waitFor();
    await row.getByText("Session tracking is ready.").waitFor();
    const installed = await readFile(settingsPath, "utf8");
    assert.ok(installed.includes(`vesk_ide' --agent-hook claude"`), installed);
    assert.ok(installed.includes('"command": "true"'), "the user's own hook stays");
    await page.keyboard.press("Escape");
    await settings.waitFor({ state: "detached" });

    await addClaude(page);
    await screenHas(page, "fake claude: SessionStart");
    // The added member's details in the context panel show its status.
    const details = page.getByRole("complementary", { name: "Side panel" });
    const steps = [
      ["UserPromptSubmit", "Working"],
      ["PermissionRequest", "Needs you"],
      ["Stop", "Done"],
    ];
    for (const [event, mark] of steps) {
      await page.locator(".terminal-view .xterm").first().click();
      await page.keyboard.press("Enter");
      await screenHas(page, `fake claude: ${event}`);
      await until(async () => (await details.innerText()).includes(mark), { what: `the status ${mark} after ${event}` });
    }

    settings = await openAgentsSettings(page);
    await settings.getByRole("switch", { name: "Use Claude Code in Vesk" }).click();
    await settings.locator("[data-agent=claude]").getByText("Detected").waitFor();
    assert.equal(await readFile(settingsPath, "utf8"), USER_SETTINGS);
    await page.close();
  });
});
