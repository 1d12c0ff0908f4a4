// The engine notice in Chromium against the real vesk_ide: a new tab without an engine shows the
// notice, its download reports its progress from a signed manifest on a loopback server, and once
// installed the browser runs and opens tabs; the settings then download it again, remove it and
// download it.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { copyFileSync, readFileSync, writeFileSync } from "node:fs";
import { mkdir } from "node:fs/promises";
import http from "node:http";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";
import { openTabList } from "./lib/browser-tabs.mjs";
import { launchChromium } from "./lib/chromium.mjs";
import { repositoryWithOneCommit } from "./lib/git.mjs";
import { minisigner } from "./lib/minisign.mjs";
import { freshFolders, installCallSocket, startVesk, until, VESK_IDE } from "./lib/vesk.mjs";

const HOST = process.env.VESK_BROWSER_HOST ?? resolve(VESK_IDE, "../../browser_host/vesk-browser-host");
let browser;
let vesk;
let server;
let folders;
let repo;
// The archive's second half is sent once the test has seen the download's progress.
let releaseArchive;
const archiveReleased = new Promise((resolve) => (releaseArchive = resolve));
let archiveRequests = 0;

before(async () => {
  folders = await freshFolders();
  const stage = join(folders.root, "stage");
  await mkdir(stage);
  copyFileSync(HOST, join(stage, "vesk-browser-host"));
  writeFileSync(join(stage, "engine.json"), JSON.stringify({ version: "1.0.0", protocol: 3 }));
  execFileSync("tar", ["czf", join(folders.root, "engine.tgz"), "-C", stage, "vesk-browser-host", "engine.json"]);
  const archive = readFileSync(join(folders.root, "engine.tgz"));
  const manifest = JSON.stringify({
    version: "1.0.0",
    protocol: 3,
    platform: "linux-x64",
    cef: "120",
    archive: "engine.tgz",
    sha256: createHash("sha256").update(archive).digest("hex"),
    size: archive.length,
  });
  const signer = minisigner();
  const signature = signer.sign(Buffer.from(manifest), "engine 1.0.0");
  server = http.createServer(async (request, response) => {
    if (request.url === "/engine/manifest.json") return response.writeHead(200).end(manifest);
    if (request.url === "/engine/manifest.json.sig") return response.writeHead(200).end(signature);
    if (request.url !== "/engine/engine.tgz") return response.writeHead(404).end();
    archiveRequests++;
    response.writeHead(200, { "content-length": archive.length });
    const half = Math.floor(archive.length / 2);
    response.write(archive.subarray(0, half));
    await archiveReleased;
    response.end(archive.subarray(half));
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  repo = join(folders.root, "project");
  repositoryWithOneCommit(repo);
  vesk = await startVesk({
    folders,
    env: {
      VESK_HEADLESS: "1",
      VESK_UPDATER_PUBKEY: signer.publicKeyFile,
      VESK_ENGINE_MANIFEST_URL: `http://127.0.0.1:${server.address().port}/engine/manifest.json`,
    },
  });
  browser = await launchChromium();
});

after(async () => {
  releaseArchive();
  await browser?.close();
  await vesk?.dispose();
  server?.close();
});

test("a new tab without the engine offers its download, shows the progress, then runs the browser", async () => {
  const side = await browser.newPage();
  await side.goto(`${vesk.address}/`);
  await installCallSocket(side, vesk.token, "engine-notice-test");
  const ok = async (cmd, args = {}) => {
    const reply = await side.evaluate(([cmd, args]) => window.__veskCall(cmd, args), [cmd, args]);
    assert.equal(reply.ok, true, `${cmd}: ${JSON.stringify(reply.error)}`);
    return reply.data;
  };
  await ok("add_repo", { path: repo, folderId: null });

  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const phases = [];
  page.on("websocket", (ws) =>
    ws.on("framereceived", ({ payload }) => {
      const frame = typeof payload === "string" ? JSON.parse(payload) : null;
      if (frame?.event === "browser-engine-progress") phases.push(frame.payload.progress.phase);
    }),
  );
  await page.goto(`${vesk.address}/#token=${vesk.token}`);
  const panel = await openTabList(page);
  await panel.getByText("No browser tabs in this worktree").waitFor();
  await panel.getByRole("button", { name: "New tab" }).click();

  await page.getByRole("heading", { name: "The browser needs its engine" }).waitFor();
  // A build that names a key downloads its engine, and says so.
  await page.getByText("The browser runs as a separate program that is downloaded once and kept on this computer.").waitFor();
  // Every notice tells developers how to build the engine themselves.
  await page.getByText("Building Vesk from source? Run:").waitFor();
  assert.equal(await page.getByText("cmake --build build --target browser_engine_archive").count(), 1);
  await page.getByRole("button", { name: "Download the engine" }).click();
  const progress = page.getByRole("progressbar", { name: /^Downloading .+ of .+/ });
  await progress.waitFor();
  // Half the archive has come; the rest waits for the test.
  assert.ok(Number(await progress.getAttribute("aria-valuenow")) < 100);
  releaseArchive();

  // Installed, the browser starts; there is no tab yet, and a new one opens in it.
  await page.getByRole("heading", { name: "No tab is open" }).waitFor();
  assert.equal(await page.getByRole("heading", { name: "The browser needs its engine" }).count(), 0);
  assert.equal((await ok("browser_engine_status")).state, "ready");
  assert.deepEqual([...new Set(phases)], ["downloading", "verifying", "unpacking", "done"], phases.join());
  const address = `http://127.0.0.1:${server.address().port}/engine/manifest.json`;
  await page.getByRole("textbox", { name: "Search or enter an address" }).fill(address);
  await page.getByRole("button", { name: "New tab" }).and(page.locator("[type=submit]")).click();
  await until(async () => (await ok("browser_state")).url === address, { what: "the new tab" });
  await page.getByRole("toolbar", { name: "Browser" }).getByRole("button", { name: "Let the agent use this tab" }).waitFor();
  await page.close();
  await side.close();
});

test("the settings' engine tab downloads again, removes and downloads the installed engine", async () => {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(`${vesk.address}/#token=${vesk.token}`);
  await page.getByRole("button", { name: "Settings", exact: true }).click();
  const settings = page.getByRole("dialog", { name: "Settings" });
  await settings.getByRole("navigation", { name: "Settings sections" }).getByRole("button", { name: "Browser & access" }).click();
  await settings.getByRole("tab", { name: "Browser engine" }).click();

  // Installed by the first test.
  await settings.getByText("Installed (1.0.0)", { exact: true }).waitFor();
  assert.equal(archiveRequests, 1);
  const again = settings.getByRole("button", { name: "Download again" });
  const remove = settings.getByRole("button", { name: "Remove" });
  await again.click();
  await until(async () => (await again.isEnabled()) && (await settings.getByRole("progressbar").count()) === 0, { what: "the download again" });
  await settings.getByText("Installed (1.0.0)", { exact: true }).waitFor();
  assert.equal(archiveRequests, 2, "the archive is fetched again");

  await remove.click();
  await settings.getByText("Not installed", { exact: true }).waitFor();
  assert.equal(await remove.count(), 0);
  await settings.getByRole("button", { name: "Download", exact: true }).click();
  await settings.getByText("Installed (1.0.0)", { exact: true }).waitFor();
  await remove.waitFor();
  assert.equal(archiveRequests, 3);
  await page.close();
});
