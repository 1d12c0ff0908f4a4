// The execution access of a bot in Debian's Chromium against the real vesk_ide: leaving
// worktree-only mode asks first, an exception for this computer goes through its review, and a
// revoke takes it away; each change is read back through the program's bridge.
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { bridgePage, launchChromium } from "./lib/chromium.mjs";
import { ARTIFACTS, botFromShell, freshFolders, startVesk, until } from "./lib/vesk.mjs";

let browser;
let vesk;
let page;
let ok;
// Reads of a bot's execution settings answer only the main window.
let botId;

before(async () => {
  browser = await launchChromium();
  await mkdir(ARTIFACTS, { recursive: true });
  const folders = await freshFolders();
  botId = botFromShell(folders, "Bento", { instructions: "You review changes.\n" });
  vesk = await startVesk({ folders, env: { VESK_HEADLESS: "1", HOME: folders.home } });
  ({ ok } = await bridgePage(browser, vesk, "main"));
  page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await page.goto(`${vesk.address}/#token=${vesk.token}`);
});

after(async () => {
  await browser?.close();
  await vesk?.dispose().catch(() => {});
});

const settings = () => ok("bots_execution_settings", { bot: botId });

/** Opens the bot's Tools tab and its "Execution & approvals" dialog. */
async function openExecution() {
  await page.getByRole("navigation", { name: "Primary navigation" }).getByRole("button", { name: "Bots" }).click();
  await page.getByRole("region", { name: "Bots" }).getByRole("button", { name: /Bento/ }).click();
  await page.getByRole("button", { name: "Follow work" }).click();
  const panel = page.getByRole("complementary", { name: "Bot workspace" });
  // Tabs activate on Enter or a click, not on focus.
  await panel.getByRole("tab", { name: "Tools" }).click();
  await panel.getByRole("button", { name: "Execution & approvals" }).click();
  const dialog = page.getByRole("dialog", { name: "Execution & approvals" });
  await dialog.getByRole("combobox", { name: /Execution mode/ }).waitFor();
  return dialog;
}

describe("execution access", () => {
  test("mode confirmation, an exception for this computer, and its revoke", async () => {
    const dialog = await openExecution();
    const mode = dialog.getByRole("combobox", { name: /Execution mode/ });
    assert.equal(await mode.inputValue(), "worktree");

    await dialog.getByRole("button", { name: "Add exception" }).click();
    await dialog.getByRole("radio", { name: "Always for a host" }).check();
    await dialog.getByRole("combobox", { name: "Host" }).selectOption({ label: "This computer" });
    await dialog.getByRole("button", { name: "Review access" }).click();
    const allow = page.getByRole("alertdialog", { name: "Allow host access?" });
    await allow.getByText("Applies to future tasks on this host until revoked.").waitFor();
    await allow.getByRole("button", { name: "Allow access" }).click();
    await allow.waitFor({ state: "detached" });
    await until(async () => (await settings()).alwaysHosts.includes("local"), { what: "the exception on disk" });
    const revoke = dialog.getByRole("button", { name: "Revoke host access on This computer" });
    await revoke.waitFor();
    await page.screenshot({ path: join(ARTIFACTS, "bots-execution-exception.png") }).catch(() => {});

    await revoke.click();
    await dialog.getByText("No host exceptions.").waitFor();
    assert.deepEqual((await settings()).alwaysHosts, []);
    assert.equal(await dialog.getByRole("button", { name: "Add exception" }).evaluate((el) => el === document.activeElement), true);

    await mode.selectOption("legacy");
    const confirm = page.getByRole("alertdialog", { name: "Use existing permissions?" });
    await confirm.getByRole("button", { name: "Cancel" }).click();
    await confirm.waitFor({ state: "detached" });
    assert.equal(await mode.inputValue(), "worktree");
    assert.equal((await settings()).mode, "worktree");

    await mode.selectOption("legacy");
    await confirm.getByRole("button", { name: "Use existing permissions" }).click();
    await confirm.waitFor({ state: "detached" });
    await until(async () => (await settings()).mode === "legacy", { what: "the mode on disk" });
    assert.equal(await mode.inputValue(), "legacy");
    assert.equal(await dialog.getByText("Host exceptions").count(), 0);

    await mode.selectOption("worktree");
    await until(async () => (await settings()).mode === "worktree", { what: "worktree mode again" });
    await dialog.getByText("No host exceptions.").waitFor();
  });
});
