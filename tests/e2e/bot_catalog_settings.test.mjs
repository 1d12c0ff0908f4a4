// GitHub in Settings -> Connections against the fake broker on 127.0.0.1 (TLS, trusted through
// VESK_TEST_CA_FILE), with a fake xdg-open that only records the address it was given: the
// sign-in opens GitHub's authorization page, the broker's pasted code connects the account, a
// bot is granted the broker's repository on its Connections tab, and removing the account shows
// that the service ended the session.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { chmod, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { after, before, test } from "node:test";
import { launchChromium } from "./lib/chromium.mjs";
import { ARTIFACTS, botFromShell, freshFolders, startVesk, until, VESK_IDE } from "./lib/vesk.mjs";

const FAKE_BROKER = process.env.VESK_FAKE_CATALOG_BROKER ?? resolve(VESK_IDE, "../../testing/vesk_fake_catalog_broker");

let broker;
let fake;
let bin;
let opened;
let browser;
let vesk;
let page;

before(async () => {
  broker = spawn(FAKE_BROKER, [], { stdio: ["pipe", "pipe", "inherit"] });
  const [line] = await Promise.race([
    createInterface({ input: broker.stdout })[Symbol.asyncIterator]().next().then(({ value }) => [value]),
    new Promise((_, fail) => broker.once("exit", (code) => fail(new Error(`the fake broker ended (${code})`)))),
  ]);
  fake = JSON.parse(line);
  bin = await mkdtemp(join(tmpdir(), "vesk-e2e-opener-"));
  opened = join(bin, "opened");
  await writeFile(join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  await chmod(join(bin, "xdg-open"), 0o755);
  const folders = await freshFolders();
  const env = { HOME: folders.home };
  botFromShell(folders, "Ana", { instructions: "Be kind.", env });
  vesk = await startVesk({
    folders,
    env: { ...env, VESK_HEADLESS: "1", PATH: `${bin}:${process.env.PATH}`, VESK_OFFICIAL_GITHUB_BROKER_URL: fake.brokerUrl, VESK_TEST_CA_FILE: fake.caFile },
  });
  browser = await launchChromium();
  page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(`${vesk.address}/#token=${vesk.token}`);
});

after(async () => {
  await browser?.close();
  await vesk?.dispose().catch(() => {});
  broker?.stdin.end();
  if (bin) await rm(bin, { recursive: true, force: true });
});

const settings = () => page.getByRole("dialog", { name: "Settings" });
const github = () => page.getByRole("dialog", { name: "GitHub" });

async function openGitHubSettings() {
  await page.getByRole("button", { name: "Settings", exact: true }).click();
  await settings().getByRole("navigation", { name: "Settings sections" }).getByRole("button", { name: "Connections" }).click();
  await settings().getByRole("button", { name: /^GitHub/ }).click();
  await github().waitFor();
}

async function closeSettings() {
  await github().getByRole("button", { name: "Done" }).click();
  await github().waitFor({ state: "detached" });
  await page.keyboard.press("Escape");
  await settings().waitFor({ state: "detached" });
}

test("GitHub is connected with the broker's code, granted to a bot and removed again", async () => {
  await openGitHubSettings();
  await github().getByRole("button", { name: "Connect with GitHub" }).click();
  const address = await until(async () => existsSync(opened) && (await readFile(opened, "utf8")).trim(), { what: "the sign-in address opened" });
  assert.equal(new URL(address).origin + new URL(address).pathname, "https://github.com/login/oauth/authorize");
  await github().getByRole("textbox", { name: "Connection code" }).fill(fake.connectionCode);
  await github().getByRole("button", { name: "Verify code" }).click();
  await github().getByText("octo", { exact: true }).waitFor();
  await github().getByText("Connected", { exact: true }).waitFor();
  await closeSettings();

  await page.getByRole("navigation", { name: "Primary navigation" }).getByRole("button", { name: "Bots" }).click();
  await page.getByRole("region", { name: "Bots" }).getByRole("button", { name: "Ana", exact: true }).click();
  await page.getByRole("button", { name: "Follow work" }).click();
  const panel = page.getByRole("complementary", { name: "Bot workspace" });
  await panel.getByRole("tab", { name: "Connections" }).click();
  await panel.getByRole("button", { name: "Add connection" }).click();
  await page.getByRole("dialog", { name: "Connect an app" }).getByRole("button", { name: /^GitHub/ }).click();
  await github().getByText("Connected in Vesk", { exact: true }).waitFor();
  // The repository is chosen through its searchable picker.
  await github().getByRole("button", { name: "Repository: Choose a repository" }).click();
  await github().getByRole("textbox", { name: "Search repositories" }).fill("vesk");
  await github().getByRole("option", { name: "octo/vesk" }).click();
  await github().getByRole("button", { name: "Repository: octo/vesk" }).waitFor();
  await github().getByRole("button", { name: "Grant to this bot" }).click();
  await github().getByRole("button", { name: "Remove access to octo/vesk" }).waitFor();
  await github().getByText("Read only").waitFor();
  await github().getByRole("button", { name: "Done" }).click();
  await github().waitFor({ state: "detached" });

  await openGitHubSettings();
  await github().getByText("Used by 1 bot · Ana").waitFor();
  // The profile's account dialog is headed by the provider's mark and name.
  assert.equal(await github().getByRole("heading", { name: "GitHub" }).locator("svg[data-provider-mark=github]").count(), 1);
  await page.screenshot({ path: join(ARTIFACTS, "bot-catalog-profile-account.png") });
  await github().getByRole("button", { name: "Remove account from Vesk" }).click();
  await github().getByText("Disconnect this account?").waitFor();
  await github().getByRole("button", { name: "Remove account from Vesk" }).click();
  const notice = github().getByRole("status");
  await notice.getByText("Account removed from Vesk.").waitFor();
  await notice.getByText("The Vesk GitHub service ended this session and removed its repository grants.").waitFor();
  await github().getByRole("button", { name: "Connect with GitHub" }).waitFor();
});
