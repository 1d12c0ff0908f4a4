// The Remote view in Chromium against the real program and a loopback sshd: a host is added
// through its two steps and the real setup check, connects, runs a command in its shell, which the
// keyboard alone enters and leaves, forwards a port whose page answers
// on 127.0.0.1, closes the tunnel, opens a repository of the host as an SSH project (which holds
// the host until it is removed from the list), and is forgotten. Then a local project whose origin
// the host reaches over ssh gets a new worktree "Run on" the host, whose team map offers its previews.
import assert from "node:assert/strict";
import { copyFile, mkdir } from "node:fs/promises";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { launchChromium } from "./lib/chromium.mjs";
import { git, repositoryWithOneCommit, repositoryWithRemote } from "./lib/git.mjs";
import { sshdMissing, startLoopbackSshd } from "./lib/loopback-sshd.mjs";
import { ARTIFACTS, freshFolders, installCallSocket, startVesk, until } from "./lib/vesk.mjs";

const skip = sshdMissing();

let browser;
let vesk;
let sshd;
let page;
let site;
let sitePort;
let hostRepo;
let hostHome;
let localRepo;

before(async () => {
  if (skip) return;
  const folders = await freshFolders();
  hostHome = join(folders.root, "host-home");
  const hostRun = join(folders.root, "host-run");
  const hostBin = join(folders.root, "host-bin");
  await mkdir(hostHome, { recursive: true });
  await mkdir(hostRun, { recursive: true, mode: 0o700 });
  await mkdir(hostBin, { recursive: true });
  hostRepo = join(hostHome, "projects", "site");
  repositoryWithOneCommit(hostRepo);
  // A local project whose origin is a bare repository that the host reaches over the same sshd.
  const origin = join(hostHome, "origin.git");
  localRepo = join(folders.root, "app");
  repositoryWithRemote(origin, localRepo);
  git(localRepo, "remote", "set-url", "origin", `ssh://box${origin}`);
  sshd = await startLoopbackSshd({ HOME: hostHome, PATH: `${hostBin}:/usr/bin:/bin`, XDG_RUNTIME_DIR: hostRun });
  await copyFile(join(sshd.bin, "ssh"), join(hostBin, "ssh"));
  // The dev server "on the host": the host is this machine, reached over ssh.
  site = createServer((request, response) => response.end("hello from the host"));
  await new Promise((resolve) => site.listen(0, "127.0.0.1", resolve));
  sitePort = site.address().port;
  vesk = await startVesk({ folders, env: { VESK_HEADLESS: "1", PATH: `${sshd.bin}:${process.env.PATH}` } });
  browser = await launchChromium();
  page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(`${vesk.address}/#token=${vesk.token}`);
});

after(async () => {
  if (page) await page.screenshot({ path: join(ARTIFACTS, "remote-hosts.png") }).catch(() => {});
  await browser?.close();
  await vesk?.dispose();
  await sshd?.stop();
  site?.close();
});

describe("the Remote view", { skip: skip ?? false }, () => {
  test("a host is added after its setup check, forwards a port, and is forgotten", async () => {
    await page.getByRole("navigation", { name: "Primary navigation" }).getByRole("button", { name: "Remote" }).click();
    const panel = page.getByRole("region", { name: "Remote" });
    await panel.getByText("No SSH hosts added").waitFor();
    await page.getByText("Add an SSH host to develop on another machine.").waitFor();

    await panel.getByRole("button", { name: "Add host" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByText("Step 1 of 2").waitFor();
    const next = dialog.getByRole("button", { name: "Continue" });
    assert.equal(await next.isDisabled(), true);
    await dialog.getByLabel("Display name").fill("Loopback box");
    await dialog.getByLabel("SSH alias").fill("box");
    await next.click();
    await dialog.getByText("Step 2 of 2").waitFor();
    await dialog.getByText("Check and prepare box for remote development.").waitFor();
    await dialog.getByText("Host ready").waitFor({ timeout: 30000 });
    await dialog.getByRole("button", { name: "Add host" }).click();
    await dialog.waitFor({ state: "detached" });

    await panel.getByText("Loopback box").waitFor();
    // A host just added connects on its own: its server is installed on the host and answers.
    await panel.locator('[data-status="connected"]').waitFor({ timeout: 60000 });
    assert.equal(await panel.getByText("Offline").count(), 0);

    // The host's shell: connect, and the keys go to it at once; run a command, see its output.
    await page.getByText("Open an SSH shell on this host.").waitFor();
    await page.getByRole("button", { name: "Connect", exact: true }).click();
    await page.getByRole("button", { name: "Connect", exact: true }).waitFor({ state: "detached", timeout: 30000 });
    await until(() => page.evaluate(() => document.activeElement?.classList.contains("xterm-helper-textarea")), { what: "the keyboard in the shell" });
    await page.keyboard.type("echo vesk-$((40 + 2))\n");
    await page.locator(".xterm-rows").getByText("vesk-42", { exact: true }).waitFor({ timeout: 20000 });

    // The keyboard alone: the shell's input is no tab stop; Ctrl+Shift+F leaves it for its panel
    // with a ring and Enter goes back; after the shell ends, Tab and the same key reach Connect.
    const shellPanel = page.getByRole("tabpanel", { name: "Terminal" });
    const focusNow = () => page.evaluate(() => {
      const active = document.activeElement;
      return {
        inShell: active?.classList.contains("xterm-helper-textarea") ?? false,
        panel: active?.getAttribute("role") === "tabpanel",
        connect: active?.textContent === "Connect",
        ring: active ? getComputedStyle(active).outlineStyle !== "none" : false,
      };
    });
    assert.equal(await page.locator(".xterm-helper-textarea").evaluate((input) => input.tabIndex), -1);
    await page.keyboard.press("Control+Shift+F");
    assert.deepEqual(await focusNow(), { inShell: false, panel: true, connect: false, ring: true });
    await page.keyboard.press("Enter");
    assert.equal((await focusNow()).inShell, true);
    await page.keyboard.type("exit\n");
    await page.getByText("The SSH shell is disconnected.").waitFor({ timeout: 20000 });
    await page.keyboard.press("Tab");
    assert.deepEqual(await focusNow(), { inShell: false, panel: false, connect: true, ring: true });
    await shellPanel.focus();
    await page.keyboard.press("Enter");
    assert.equal((await focusNow()).panel, true, "Enter on the panel of an ended shell moved the keys");
    await page.locator(".xterm-helper-textarea").focus();
    await page.keyboard.press("Control+Shift+F");
    assert.deepEqual(await focusNow(), { inShell: false, panel: false, connect: true, ring: true });
    await page.keyboard.press("Enter");
    await page.getByRole("button", { name: "Connect", exact: true }).waitFor({ state: "detached", timeout: 30000 });
    await until(async () => (await focusNow()).inShell || null, { what: "the keyboard in the shell again" });
    await page.keyboard.type("echo again-$((40 + 2))\n");
    await page.locator(".xterm-rows").getByText("again-42", { exact: true }).waitFor({ timeout: 20000 });

    await page.getByRole("tab", { name: "Previews" }).click();
    await page.getByText("This host has no forwarded ports.").waitFor();
    const field = page.getByLabel("Remote port");
    await field.fill("80a");
    await page.getByRole("button", { name: "Forward port" }).click();
    await page.getByText("Enter a port from 1 to 65535.").waitFor();
    await field.fill(String(sitePort));
    await page.getByRole("button", { name: "Forward port" }).click();
    await page.getByText(`Remote port ${sitePort}`).waitFor();
    await page.getByText("Active", { exact: true }).waitFor({ timeout: 30000 });
    const url = await page.locator("code", { hasText: "http://127.0.0.1:" }).textContent();
    assert.match(url, /^http:\/\/127\.0\.0\.1:\d+/);
    const answer = await until(async () => {
      try {
        const response = await fetch(url);
        return await response.text();
      } catch {
        return null;
      }
    }, { what: "the forwarded page" });
    assert.equal(answer, "hello from the host");

    await page.getByRole("button", { name: `Actions for port ${sitePort}` }).click();
    await page.getByRole("menuitem", { name: "Close tunnel" }).click();
    await page.getByText("This host has no forwarded ports.").waitFor({ timeout: 20000 });

    // A repository on the host becomes an SSH project through a background task.
    const nav = page.getByRole("navigation", { name: "Primary navigation" });
    await nav.getByRole("button", { name: "Projects" }).click();
    await page.getByRole("button", { name: "Add project" }).first().click();
    const add = page.getByRole("dialog");
    await add.getByText("Open from a remote host").click();
    await add.getByRole("button", { name: "SSH host" }).getByText("Loopback box").waitFor();
    await add.getByLabel("Remote path").fill(hostRepo);
    await add.getByRole("button", { name: "Open from a remote host" }).click();
    await add.waitFor({ state: "detached" });
    const projects = page.getByRole("region", { name: "Projects" });
    await projects.getByRole("img", { name: "SSH · Loopback box" }).first().waitFor({ timeout: 30000 });
    await projects.getByText("Preparing…", { exact: false }).waitFor({ state: "detached" });

    // While the project is listed the host cannot be forgotten.
    await nav.getByRole("button", { name: "Remote" }).click();
    await page.getByRole("button", { name: "Remote actions" }).click();
    assert.equal(await page.getByRole("menuitem", { name: "Forget host" }).getAttribute("aria-disabled"), "true");
    await page.getByText("Remove this host’s shortcuts in Projects first.").waitFor();
    await page.keyboard.press("Escape");

    await nav.getByRole("button", { name: "Projects" }).click();
    const projectRow = projects.getByText("site", { exact: true }).first();
    await projectRow.hover();
    await projects.getByRole("button", { name: "Actions for site" }).click();
    await page.getByRole("menuitem", { name: "Remove from list" }).click();
    await page.getByRole("alertdialog").getByRole("button", { name: "Remove from list" }).click();
    await projects.getByRole("img", { name: "SSH · Loopback box" }).waitFor({ state: "detached" });

    await nav.getByRole("button", { name: "Remote" }).click();
    await page.getByRole("button", { name: "Remote actions" }).click();
    await page.getByRole("menuitem", { name: "Forget host" }).click();
    await page.getByText("Forget this SSH host?").waitFor();
    await page.getByRole("alertdialog").getByRole("button", { name: "Forget host" }).click();
    await panel.getByText("No SSH hosts added").waitFor();
  });

  test("a local project's new worktree is run on the host, which clones its origin", async () => {
    const side = await browser.newPage();
    await side.goto(`${vesk.address}/#token=${vesk.token}`);
    await installCallSocket(side, vesk.token, "remote-run-on-test");
    const call = async (cmd, args) => {
      const reply = await side.evaluate(([cmd, args]) => window.__veskCall(cmd, args), [cmd, args]);
      assert.equal(reply.ok, true, `${cmd}: ${JSON.stringify(reply)}`);
      return reply.data;
    };
    const host = await call("remote_host_save", { label: "Loopback box", alias: "box" });
    await call("add_repo", { path: localRepo, folderId: null });
    await side.close();
    // Opened afresh, the program shows its projects with the new one.
    await page.reload();
    await page.getByRole("button", { name: "Collapse app" }).hover();
    await page.getByRole("button", { name: "New worktree" }).click();
    const dialog = page.getByRole("dialog", { name: "New worktree" });
    await dialog.getByLabel("Name").fill("on-the-box");
    await dialog.getByLabel("Run on").click();
    await page.getByRole("menuitemradio", { name: "Loopback box" }).click();
    await dialog.getByText("Uses a published Git base. Vesk never pushes local changes.").waitFor();
    // A host needs a base it can find on origin.
    await dialog.getByLabel("Start from").click();
    await page.getByRole("option", { name: "origin/main" }).click();
    await dialog.getByRole("button", { name: "Create worktree" }).click();
    await dialog.waitFor({ state: "detached" });

    const projects = page.getByRole("region", { name: "Projects" });
    await projects.getByRole("img", { name: "SSH · Loopback box" }).first().waitFor({ timeout: 60000 });
    await projects.getByText("on-the-box", { exact: true }).first().waitFor({ timeout: 60000 });
    const checkouts = await until(async () => {
      const socket = await browser.newPage();
      await socket.goto(`${vesk.address}/#token=${vesk.token}`);
      await installCallSocket(socket, vesk.token, "remote-run-on-check");
      const reply = await socket.evaluate(() => window.__veskCall("remote_checkouts", {}));
      await socket.close();
      const made = reply.data?.filter((checkout) => (checkout.hostId ?? checkout.host_id) === host.id && checkout.checkout?.branch === "on-the-box");
      return made?.length ? made : null;
    }, { what: "the checkout on the host", timeout: 60000 });
    const folder = checkouts[0].checkout.path;
    assert.ok(folder.startsWith(hostHome), folder);
    assert.equal(git(folder, "rev-parse", "--abbrev-ref", "HEAD"), "on-the-box");
    assert.equal(git(folder, "log", "-1", "--format=%s"), "first");

    // The host's worktree offers its previews in the team map's toolbar.
    await projects.getByText("on-the-box", { exact: true }).first().click();
    const actions = page.getByRole("region", { name: "Team map" }).getByRole("toolbar", { name: "Team actions" });
    await actions.getByRole("button", { name: "Preview…" }).click();
    const preview = page.getByRole("dialog", { name: /^Preview .*on-the-box/ });
    await preview.waitFor();
    await page.keyboard.press("Escape");
    await preview.waitFor({ state: "detached" });
  });
});
