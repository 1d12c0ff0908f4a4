// Updates, plan limits and performance capture in Debian's Chromium against the real vesk_ide:
// a self-updating copy laid out in a temporary folder checks, refuses a package whose bytes do not
// match its signature, installs a good one and restarts from it; the status bar reads plan limits
// through fake `claude` and `codex` tools and the Plan limits tab saves `usage`; a capture records,
// hands out its live connection and is exported to the file the scripted save dialog names.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { existsSync, linkSync, copyFileSync } from "node:fs";
import { chmod, mkdir, readFile, readdir, readlink, symlink, writeFile } from "node:fs/promises";
import { dirname, join, resolve } from "node:path";
import { after, before, describe, test } from "node:test";
import { launchChromium } from "./lib/chromium.mjs";
import { minisigner } from "./lib/minisign.mjs";
import { ARTIFACTS, VESK_IDE, freshFolders, installCallSocket, startVesk, until } from "./lib/vesk.mjs";

const TESTING = resolve(import.meta.dirname, "../../testing");
const ARCH = { x64: "x86_64", arm64: "aarch64" }[process.arch] ?? process.arch;

let browser;
const cleanups = [];

before(async () => {
  browser = await launchChromium();
  await mkdir(ARTIFACTS, { recursive: true });
});

after(async () => {
  await browser?.close();
  for (const cleanup of cleanups.reverse()) await cleanup().catch(() => {});
});

/** The fake update server; `routes` is rewritten whole by `route`. */
async function fakeUpdateServer(folder) {
  const routesPath = join(folder, "routes.json");
  const routes = {};
  const write = () => writeFile(routesPath, JSON.stringify(routes));
  await write();
  const proc = spawn("python3", [join(TESTING, "fake_update_server.py"), routesPath, join(folder, "requests.log")], { stdio: ["ignore", "pipe", "inherit"] });
  cleanups.push(async () => proc.kill("SIGKILL"));
  const port = await new Promise((resolvePort) => proc.stdout.once("data", (d) => resolvePort(Number(String(d).trim()))));
  return {
    base: `http://127.0.0.1:${port}`,
    async route(path, answer) {
      routes[path] = answer;
      await write();
    },
  };
}

/** R/versions/0.9.16/bin holds the program and its library; R/current links there. */
async function installedCopy(root) {
  const bin = join(root, "versions", "0.9.16", "bin");
  await mkdir(bin, { recursive: true });
  for (const file of [VESK_IDE, join(dirname(VESK_IDE), "libvesk_ide.so")]) {
    const target = join(bin, file.split("/").pop());
    try {
      linkSync(file, target);
    } catch {
      copyFileSync(file, target);
    }
  }
  await symlink("versions/0.9.16", join(root, "current"));
  await chmod(root, 0o700);
  await chmod(join(root, "versions"), 0o755);
  return join(root, "current", "bin", "vesk_ide");
}

/** A gzip tar of vesk-0.9.17/ whose bin/vesk_ide marks that it ran, then runs the built program. */
async function updatePackage(folder, marker) {
  const top = join(folder, "pkg", "vesk-0.9.17");
  await mkdir(join(top, "bin"), { recursive: true });
  await writeFile(join(top, "bin", "vesk_ide"), `#!/bin/sh\necho "$0" > '${marker}'\nexec '${VESK_IDE}' "$@"\n`, { mode: 0o755 });
  // Bytes that do not compress, so the paced download lasts long enough to be seen.
  await writeFile(join(top, "padding"), randomBytes(1500));
  const path = join(folder, "p.tgz");
  execFileSync("tar", ["-czf", path, "-C", join(folder, "pkg"), "vesk-0.9.17"]);
  return { path, bytes: await readFile(path) };
}

async function openPage(vesk) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(`${vesk.address}/#token=${vesk.token}`);
  await page.getByRole("navigation", { name: "Primary navigation" }).waitFor();
  return page;
}

async function openSettings(page, section) {
  await page.getByRole("navigation", { name: "Primary navigation" }).getByRole("button", { name: "Settings" }).click();
  const settings = page.getByRole("dialog", { name: "Settings" });
  await settings.getByRole("navigation", { name: "Settings sections" }).getByRole("button", { name: section }).click();
  return settings;
}

async function readConfig(vesk) {
  try {
    return JSON.parse(await readFile(vesk.configPath, "utf8"));
  } catch {
    return {};
  }
}

async function failureShot(page, name, run) {
  try {
    await run();
  } catch (error) {
    await page.screenshot({ path: join(ARTIFACTS, `${name}-failure.png`) }).catch(() => {});
    throw error;
  }
}

describe("updates, plan limits and performance capture", () => {
  test("an installed copy refuses a changed package, then updates itself and restarts from the new version", async () => {
    const folders = await freshFolders();
    const root = join(folders.root, "vesk");
    const program = await installedCopy(root);
    const marker = join(folders.root, "restarted");
    const good = await updatePackage(folders.root, marker);
    const changed = Buffer.from(good.bytes);
    changed[changed.length - 20] ^= 0xff;
    await writeFile(join(folders.root, "changed.tgz"), changed);

    const signer = minisigner();
    const server = await fakeUpdateServer(folders.root);
    const release = {
      version: "0.9.17",
      notes: "Faster terminals.",
      url: `${server.base}/p.tgz`,
      signature: signer.sign(good.bytes, "timestamp:1\tfile:p.tgz\tversion:0.9.17"),
    };
    await server.route(`/api/update/linux/${ARCH}/0.9.16`, { body: JSON.stringify(release) });
    await server.route("/p.tgz", { body_file: join(folders.root, "changed.tgz") });
    await writeFile(join(folders.home, "config.json"), JSON.stringify({ updates: { checkAutomatically: false }, usage: { visible: false } }));

    const vesk = await startVesk({
      folders,
      program,
      env: { VESK_HEADLESS: "1", VESK_UPDATER_PUBKEY: signer.publicKeyFile, VESK_UPDATE_SERVER: server.base },
    });
    cleanups.push(() => vesk.dispose());
    const page = await openPage(vesk);
    await failureShot(page, "updates", async () => {
      const settings = await openSettings(page, "Updates");
      const phase = settings.getByTestId("update-phase");
      await phase.getByText("Vesk has not checked for updates yet.").waitFor();
      await settings.getByText("Installed version 0.9.16").waitFor();
      assert.equal(await settings.getByText("Vesk 0.9.16").count(), 1, "the footer shows the running version");

      await settings.getByRole("button", { name: "Check now" }).click();
      await phase.getByText("Version 0.9.17 is available.").waitFor();
      await page.getByText("Vesk 0.9.17 is available").waitFor();
      await settings.getByText("Faster terminals.").waitFor();
      // The Overview's "Needs attention" row leads back to the switch.
      await settings.getByRole("navigation", { name: "Settings sections" }).getByRole("button", { name: "Overview" }).click();
      await settings.getByRole("button", { name: /Version 0\.9\.17 is available\./ }).click();
      await until(async () => (await page.evaluate(() => document.activeElement?.id)) === "updates-automatic", { what: "the switch focused" });

      // The changed package is refused and the copy stays as it was.
      await settings.getByRole("button", { name: "Update to 0.9.17" }).click();
      await page.getByText("Could not install the update").waitFor();
      await phase.getByText("The last update step failed. Try again.").waitFor();
      assert.equal(await readlink(join(root, "current")), "versions/0.9.16");
      assert.deepEqual(await readdir(join(root, "versions")), ["0.9.16"]);
      assert.match(vesk.output.stderr, /vesk: update install failed/);

      // The good package, sent a byte at a time: the progress shows, then the restart is offered.
      await server.route("/p.tgz", { body_file: good.path, pace_ms: 3 });
      await settings.getByRole("button", { name: "Check now" }).click();
      await settings.getByRole("button", { name: "Update to 0.9.17" }).click();
      await until(async () => /Downloading the update… \d+%/.test(await phase.innerText()), { what: "the download's progress" });
      assert.equal(await page.getByText("Vesk 0.9.17 is available").count(), 1, "one notice per version");
      await phase.getByText("Version 0.9.17 is installed. Restart Vesk to start it.").waitFor({ timeout: 60000 });
      assert.equal(await readlink(join(root, "current")), "versions/0.9.17");

      const firstToken = vesk.token;
      await settings.getByRole("button", { name: "Restart Vesk" }).click();
      const confirm = page.getByRole("alertdialog", { name: "Restart Vesk now?" });
      await confirm.getByText("Open terminals and agents will close. Files you saved stay as they are.").waitFor();
      await confirm.getByRole("button", { name: "Restart" }).click();
      // The same process, now the program from `current`, serves the same home again.
      const ui = await until(async () => {
        try {
          const next = JSON.parse(await readFile(vesk.uiPath, "utf8"));
          return next.token !== firstToken ? next : null;
        } catch {
          return null;
        }
      }, { what: "a new ui.json", timeout: 30000 });
      assert.equal((await readFile(marker, "utf8")).trim(), program);
      const again = await browser.newPage();
      await again.goto(`${ui.address}/#token=${ui.token}`);
      await again.getByRole("navigation", { name: "Primary navigation" }).waitFor();
      await again.close();
    });
    await page.close();
  });

  test("the status bar reads plan limits through the tools, and the Plan limits tab saves usage", async () => {
    const folders = await freshFolders();
    const bin = join(folders.root, "bin");
    await mkdir(bin);
    const answers = {
      claude: {
        subtype: "success",
        response: {
          rate_limits_available: true,
          rate_limits: { five_hour: { utilization: 37.4, resets_at: "2099-01-01T00:00:00Z" }, seven_day: { utilization: 12 } },
          subscription_type: "max",
        },
      },
      codex: { error: { message: "Please run codex login" } },
    };
    for (const [tool, answer] of Object.entries(answers)) {
      await writeFile(join(bin, tool), `#!/bin/sh\nFAKE_USAGE_ANSWER='${JSON.stringify(answer)}' exec '${join(TESTING, "fake_usage", tool)}' "$@"\n`, { mode: 0o755 });
    }
    const vesk = await startVesk({ folders, env: { VESK_HEADLESS: "1", HOME: folders.home, PATH: `${bin}:/usr/bin:/bin`, CLAUDE_CONFIG_DIR: undefined } });
    cleanups.push(() => vesk.dispose());
    const page = await openPage(vesk);
    await failureShot(page, "plan-limits", async () => {
      const group = page.getByRole("group", { name: "Plan limits" });
      const claude = group.locator("[data-harness=claude]");
      const codex = group.locator("[data-harness=codex]");
      await claude.getByText("37% used").waitFor({ timeout: 30000 });
      assert.match(await claude.getAttribute("aria-label"), /: 37% used, 5-hour window\. Resets in \d+d( \d+h)?\.$/);
      await codex.getByText("Sign in").waitFor();

      await codex.click();
      const popover = page.getByRole("dialog");
      await popover.getByText("Run codex login in a terminal.").waitFor();
      await popover.getByText("Read from the Codex CLI. No tokens spent.").waitFor();
      await page.keyboard.press("Escape");
      await claude.click();
      await page.getByRole("dialog").getByRole("region", { name: "5-hour window" }).getByRole("progressbar").waitFor();
      assert.equal(await page.getByRole("dialog").getByRole("progressbar").first().getAttribute("aria-valuenow"), "37");
      await page.keyboard.press("Escape");

      const settings = await openSettings(page, "Agents & Team");
      await settings.getByRole("tab", { name: "Plan limits" }).click();
      await settings.getByRole("switch", { name: "Show plan names" }).click();
      await until(async () => (await readConfig(vesk)).usage?.showNames === false, { what: "showNames saved" });
      await settings.getByRole("switch", { name: "Codex" }).click();
      await until(async () => JSON.stringify((await readConfig(vesk)).usage?.providers) === '["claude"]', { what: "providers saved" });
      await settings.getByRole("group", { name: "Getting close at" }).getByRole("button", { name: "Increase" }).click();
      await until(async () => (await readConfig(vesk)).usage?.warnAt === 76, { what: "warnAt saved" });
      await settings.getByText("Calm below 76%, getting close from 76%, almost used up from 90%.").waitFor();
      await page.keyboard.press("Escape");
      await codex.waitFor({ state: "detached" });
      await claude.getByText("37% used").waitFor();
    });
    await page.close();
  });

  test("a capture records, hands out a live connection that answers, and is exported to the chosen file", async () => {
    const folders = await freshFolders();
    const report = join(folders.root, "report.json");
    const clipboard = join(folders.root, "clipboard.txt");
    await writeFile(join(folders.home, "config.json"), JSON.stringify({ usage: { visible: false } }));
    const vesk = await startVesk({
      folders,
      env: { VESK_HEADLESS: "1", VESK_FAKE_DIALOG: JSON.stringify(report), VESK_FAKE_CLIPBOARD: clipboard },
    });
    cleanups.push(() => vesk.dispose());
    const page = await openPage(vesk);
    await failureShot(page, "performance", async () => {
      const control = page.getByRole("contentinfo", { name: "Status bar" }).getByRole("group", { name: "Performance capture" });
      assert.equal(await control.count(), 0, "no control while the setting is off");
      const settings = await openSettings(page, "Advanced");
      await settings.getByRole("switch", { name: "Enable performance capture" }).click();
      await settings.getByText("Ready to record.").waitFor();
      await settings.getByRole("button", { name: "Start recording" }).click();
      await settings.getByText("Recording. Keep using Vesk and use the status bar to stop and export.").waitFor();

      await settings.getByRole("button", { name: "Copy live connection" }).click();
      await settings.getByText("Live connection command copied").waitFor();
      const command = (await readFile(clipboard, "utf8")).trim();
      assert.match(command, /^printf '%s\\n' 'header = "Authorization: Bearer [0-9a-f]{64}"' \| curl /);
      const reader = spawn("sh", ["-c", command], { stdio: ["ignore", "pipe", "pipe"] });
      let streamed = "";
      reader.stdout.on("data", (d) => (streamed += d));
      try {
        await until(() => streamed.includes(": ready"), { what: "the live stream's first line" });
      } finally {
        reader.kill();
      }

      await installCallSocket(page, vesk.token, "performance-test");
      await until(async () => (await page.evaluate(() => window.__veskCall("performance_status", {}))).data?.hasData, { what: "a sample" });
      await page.keyboard.press("Escape");
      await settings.waitFor({ state: "detached" });
      await control.getByRole("status").getByText("Recording").waitFor();
      await control.getByRole("button", { name: "Stop and export" }).click();
      await page.getByText("Performance report saved").waitFor();
      const saved = JSON.parse(await readFile(report, "utf8"));
      assert.equal(saved.schema_version, 2);
      await control.getByRole("button", { name: "Start recording" }).waitFor();
      assert.ok(existsSync(report));
    });
    await page.close();
  });
});
