// Agent hooks in Debian's Chromium against the real vesk_ide, with a fake `claude` on PATH that
// runs the installed hook commands through `sh -c` as Claude Code does: switching the agent on in
// Agents & Team writes its hooks, an agent added on the team map runs it, its member's status
// follows the hook events, and switching it off leaves settings.json as it was, byte for byte.
// Another local user holding idle connections to the page and the hub changes none of that.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdir, readFile, writeFile } from "node:fs/promises";
import { once } from "node:events";
import { join, resolve } from "node:path";
import { after, before, describe, test } from "node:test";
import { launchChromium } from "./lib/chromium.mjs";
import { ARTIFACTS, freshFolders, installCallSocket, startVesk, until } from "./lib/vesk.mjs";
import { git, repositoryWithOneCommit } from "./lib/git.mjs";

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
  browser = await launchChromium();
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

// Another local user (nobody) keeps `count` idle connections open to each port, opening a new one
// whenever the program closes one, until its standard input ends.
const HOLDER = `
import select, socket, sys, time
count, ports = int(sys.argv[1]), [int(p) for p in sys.argv[2:]]
def connect(port):
    try:
        return socket.create_connection(("127.0.0.1", port), timeout=2)
    except OSError:
        return None
held = {}
def fill():
    for port in ports:
        while sum(1 for p in held.values() if p == port) < count:
            s = connect(port)
            if s is None:
                break
            held[s] = port
fill()
print("held", flush=True)
while True:
    ready, _, _ = select.select(list(held) + [sys.stdin], [], [], 0.5)
    if sys.stdin in ready:
        break
    for s in ready:
        try:
            data = s.recv(4096)
        except OSError:
            data = b""
        if not data:
            held.pop(s)
            s.close()
    time.sleep(0.05)
    fill()
`;

/** Starts the holder as nobody through setpriv; resolves once its connections are open. */
async function holdConnections(count, ports) {
  const holder = spawn("setpriv", ["--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-c", HOLDER, String(count), ...ports.map(String)], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  let said = "";
  holder.stdout.on("data", (d) => (said += d));
  await until(async () => said.includes("held") || holder.exitCode !== null, { what: "nobody's connections" });
  assert.ok(said.includes("held"), "nobody could not hold its connections");
  return {
    async release() {
      holder.stdin.end();
      if (holder.exitCode === null) await once(holder, "exit");
    },
  };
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
    const use = settings.getByRole("switch", { name: "Use Claude Code in Vesk" });
    await use.focus();
    await page.keyboard.press("Space");
    await row.getByText("Active").waitFor();
    await row.getByText("Session tracking is ready.").waitFor();
    assert.equal(await use.evaluate((element) => element === document.activeElement), true, "the switch keeps the keyboard");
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

  test("another user's idle connections to the page and the hub keep neither from this user", async (t) => {
    if (process.getuid() !== 0) return t.skip("needs root to act as another user");
    const folders = await freshFolders();
    const repo = join(folders.root, "project");
    repositoryWithOneCommit(repo);
    await writeFile(join(folders.home, "config.json"), JSON.stringify({ terminal: { shell: "/bin/bash" } }));
    await vesk?.dispose().catch(() => {});
    vesk = await startVesk({
      folders,
      env: { VESK_HEADLESS: "1", SHELL: "/bin/bash", HOME: folders.home, PATH: `${FAKE_CLAUDE}:${process.env.PATH}`, CLAUDE_CONFIG_DIR: undefined },
    });
    const hub = JSON.parse(await readFile(join(folders.home, "hub.json"), "utf8"));
    // 80 idle connections to each port, more than either has slots.
    const neighbour = await holdConnections(80, [vesk.port, hub.port]);
    try {
      const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
      await page.goto(`${vesk.address}/#token=${vesk.token}`);
      await page.getByRole("navigation", { name: "Primary navigation" }).waitFor();
      await installCallSocket(page, vesk.token, "neighbours-test");
      const added = await page.evaluate((args) => window.__veskCall("add_repo", args), { path: repo, folderId: null });
      assert.equal(added.ok, true, JSON.stringify(added.error));
      // Every load of the page gets through while the neighbour holds on.
      for (let load = 0; load < 5; load++) {
        await page.reload();
        await page.getByRole("navigation", { name: "Primary navigation" }).waitFor();
      }

      const settings = await openAgentsSettings(page);
      await settings.getByRole("switch", { name: "Use Claude Code in Vesk" }).click();
      await settings.locator("[data-agent=claude]").getByText("Active").waitFor();
      await page.keyboard.press("Escape");
      await settings.waitFor({ state: "detached" });
      await addClaude(page);
      await screenHas(page, "fake claude: SessionStart");
      const details = page.getByRole("complementary", { name: "Side panel" });
      for (const [event, mark] of [
        ["UserPromptSubmit", "Working"],
        ["PermissionRequest", "Needs you"],
      ]) {
        await page.locator(".terminal-view .xterm").first().click();
        await page.keyboard.press("Enter");
        await screenHas(page, `fake claude: ${event}`);
        await until(async () => (await details.innerText()).includes(mark), { what: `the status ${mark} after ${event}` });
      }
      await page.close();
    } finally {
      await neighbour.release();
    }
  });
});
