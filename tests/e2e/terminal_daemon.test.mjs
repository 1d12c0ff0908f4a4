// The terminal process (the daemon) across restarts of the real vesk_ide, in Debian's Chromium: an
// agent's status survives a crash of the program, the status bar reports the daemon that holds the
// rejoined session, and a daemon that is killed leaves its terminals saying so.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readdir, readFile, rm, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { launchChromium } from "./lib/chromium.mjs";
import { freshFolders, installCallSocket, removeFolder, startVesk, until, VESK_IDE } from "./lib/vesk.mjs";
import { repositoryWithOneCommit } from "./lib/git.mjs";

let browser;
const started = [];
const daemonFolders = [];

/** The process of the daemon serving `folder`, found by its command line; null when none runs. */
async function daemonPid(folder) {
  const wanted = `--pty-daemon\0${folder}\0`;
  for (const name of await readdir("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    const line = await readFile(`/proc/${name}/cmdline`, "latin1").catch(() => "");
    if (line.endsWith(wanted)) return Number(name);
  }
  return null;
}

before(async () => {
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  for (const vesk of started) await vesk.stop().catch(() => {});
  // A daemon that a killed program left running ends with the test, whatever happened.
  for (const folder of daemonFolders) {
    const pid = await daemonPid(folder);
    if (pid !== null) process.kill(pid, "SIGKILL");
  }
  for (const vesk of started) await removeFolder(vesk.folders.root).catch(() => {});
});

async function prepare() {
  const folders = await freshFolders();
  const repo = join(folders.root, "project");
  repositoryWithOneCommit(repo);
  await writeFile(join(folders.home, "config.json"), JSON.stringify({ terminal: { ptyDaemon: true, shell: "/bin/bash" } }));
  daemonFolders.push(join(folders.home, "daemon", "pty-v1"));
  return { folders, repo };
}

async function start(folders) {
  const vesk = await startVesk({ folders, env: { VESK_HEADLESS: "1", SHELL: "/bin/bash", HOME: folders.home } });
  started.push(vesk);
  return vesk;
}

async function openApp(vesk) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(`${vesk.address}/#token=${vesk.token}`);
  await page.getByRole("navigation", { name: "Primary navigation" }).waitFor();
  return page;
}

const area = (page) => page.getByRole("region", { name: "Team map" });
const members = (page) => area(page).locator("[data-team-id]");
const statusItem = (page) => page.getByRole("contentinfo", { name: "Status bar" }).getByRole("status");

async function screen(page) {
  const rows = page.locator(".terminal-view .xterm-rows").first();
  if ((await rows.count()) === 0) return "";
  return (await rows.innerText()).replace(/\u00a0/g, " ");
}

/** Waits until the screen holds `text`, or matches it when it is a pattern. */
async function screenHas(page, text) {
  const holds = (s) => (typeof text === "string" ? s.includes(text) : text.test(s));
  try {
    await until(async () => holds(await screen(page)), { what: String(text), timeout: 15000 });
  } catch (error) {
    throw new Error(`${error.message}; the screen reads:\n${await screen(page)}`);
  }
}

/** A program on the repository with one new shell on the map, ready for keys. */
async function programWithShell() {
  const { folders, repo } = await prepare();
  const vesk = await start(folders);
  const page = await openApp(vesk);
  await installCallSocket(page, vesk.token, "terminal-daemon-test");
  const added = await page.evaluate((args) => window.__veskCall("add_repo", args), { path: repo, folderId: null });
  assert.equal(added.ok, true, JSON.stringify(added.error));
  await page.reload();
  await page.getByRole("navigation", { name: "Primary navigation" }).waitFor();
  await installCallSocket(page, vesk.token, "terminal-daemon-test");
  await area(page).getByRole("button", { name: "New terminal", exact: true }).click();
  await until(async () => (await members(page).count()) === 1, { what: "the new card" });
  await screenHas(page, /[$#] *$/m);
  return { folders, vesk, page };
}

async function type(page, text) {
  await page.locator(".terminal-view .xterm").first().click();
  await page.keyboard.type(text);
  await page.keyboard.press("Enter");
}

describe("the terminal process", () => {
  test("an agent working when the program crashed is still working after the restart", async () => {
    const { folders, vesk, page } = await programWithShell();
    // The agent's hook, run in the terminal as the agent runs it.
    await type(page, `echo '{"hook_event_name":"UserPromptSubmit"}' | '${VESK_IDE}' --agent-hook claude`);
    await until(
      async () => {
        const listed = await page.evaluate(() => window.__veskCall("list_terminals", {}));
        return listed.data?.[0]?.agentStatus === "working";
      },
      { what: "the agent working" },
    );
    // The status reaches the daemon just after the screen hears of it.
    const history = join(folders.home, "daemon", "pty-v1", "terminal-history.db");
    const kept = () => execFileSync("sqlite3", ["-readonly", "-cmd", ".timeout 5000", history, "SELECT count(*) FROM events WHERE harness = 'vesk-agent-status'"], { encoding: "utf8" }).trim();
    await until(() => kept() !== "0", { what: "the status kept by the daemon" });
    vesk.proc.kill("SIGKILL");
    await vesk.exited;
    await rm(vesk.uiPath, { force: true });

    const again = await start(folders);
    const fresh = await openApp(again);
    // The card of the rejoined member, closed after the start, shows its status.
    await until(async () => (await members(fresh).count()) === 1, { what: "the member card" });
    await members(fresh).first().getByText("Working", { exact: true }).waitFor({ timeout: 15000 });
    await statusItem(fresh).getByText("Terminal process: 1 session").waitFor({ timeout: 15000 });
  });

  test("a terminal whose terminal process was killed says so", async () => {
    const { folders, page } = await programWithShell();
    const pid = await until(() => daemonPid(join(folders.home, "daemon", "pty-v1")), { what: "the daemon" });
    process.kill(pid, "SIGKILL");
    await screenHas(page, "[the terminal process ended]");
    await statusItem(page).getByText("Terminal process unavailable: terminals run inside Vesk").waitFor({ timeout: 15000 });
  });
});
