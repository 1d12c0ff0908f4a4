// The projects panel and the workspace page in Chromium against the real vesk_ide: workspaces and
// groups from the stored folders, a linked folder, the selection across a reload, search by branch
// and a project icon, on real git repositories in temporary folders.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { deflateSync, crc32 } from "node:zlib";
import { after, before, describe, test } from "node:test";
import { chromium } from "playwright-core";
import { freshFolders, startVesk, until } from "./lib/vesk.mjs";

const CHROMIUM = process.env.CHROMIUM ?? "/usr/bin/chromium";
const GIT_ENV = {
  ...process.env,
  GIT_CONFIG_GLOBAL: "/dev/null",
  GIT_CONFIG_NOSYSTEM: "1",
  GIT_AUTHOR_NAME: "Test",
  GIT_AUTHOR_EMAIL: "test@example.com",
  GIT_COMMITTER_NAME: "Test",
  GIT_COMMITTER_EMAIL: "test@example.com",
};
const git = (cwd, ...args) => execFileSync("git", args, { cwd, env: GIT_ENV, encoding: "utf8" }).trim();

/** A repository with one commit on main and a linked worktree per extra branch. */
async function makeRepo(root, name, branches = []) {
  const path = join(root, name);
  await mkdir(path, { recursive: true });
  git(path, "init", "-q", "-b", "main");
  await writeFile(join(path, "README.md"), `${name}\n`);
  git(path, "add", ".");
  git(path, "commit", "-q", "-m", "first");
  for (const branch of branches) git(path, "worktree", "add", "-q", "-b", branch, join(root, `${name}-${branch}`));
  return path;
}

/** A truecolor PNG of the given size, one colour. */
function png(width, height, [r, g, b]) {
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: width }, () => [r, g, b]).flat())]);
  const pixels = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(pixels)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

let browser;
before(async () => {
  browser = await chromium.launch({ executablePath: CHROMIUM, args: ["--no-sandbox"] });
});
after(async () => {
  await browser?.close();
});

/**
 * A fresh vesk_ide with `call` for setting up state over a socket of its own (from a second page of
 * the same origin, which never starts the front end), and `open` for the page under test.
 */
async function openWorkspace(t) {
  const folders = await freshFolders();
  const vesk = await startVesk({ folders });
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  t.after(async () => {
    await context.close();
    await vesk.dispose();
  });
  const setup = await context.newPage();
  await setup.goto(`${vesk.address}/`);
  await setup.evaluate(async (token) => {
    const socket = new WebSocket(`ws://${location.host}/ipc?window=workspace-setup`, ["vesk.v1", `vesk-token.${token}`]);
    await new Promise((resolve, reject) => {
      socket.onopen = resolve;
      socket.onerror = reject;
    });
    const waiting = new Map();
    let next = 1;
    socket.onmessage = (message) => {
      const frame = JSON.parse(message.data);
      waiting.get(frame.id)?.(frame);
      waiting.delete(frame.id);
    };
    window.__veskSetup = (cmd, args) =>
      new Promise((resolve) => {
        const id = next++;
        waiting.set(id, resolve);
        socket.send(JSON.stringify({ id, cmd, args }));
      });
  }, vesk.token);
  const call = async (cmd, args = {}) => {
    const answer = await setup.evaluate(([c, a]) => window.__veskSetup(c, a), [cmd, args]);
    assert.equal(answer.ok, true, `${cmd}: ${JSON.stringify(answer.error)}`);
    return answer.data;
  };
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error));
  const open = () => page.goto(`${vesk.address}/#token=${vesk.token}`);
  const reload = () => page.reload();
  const panel = page.getByRole("region", { name: "Projects" });
  return { vesk, page, call, open, reload, panel, errors, root: folders.root };
}

/** The names of the worktree rows the panel shows, in order. */
async function worktreeRows(panel) {
  return panel.locator("[data-row-main]").evaluateAll((rows) => rows.map((row) => row.firstElementChild.textContent));
}

describe("projects panel", () => {
  test("workspaces and groups come from the stored folders; a collapsed group keeps its state", async (t) => {
    const { page, call, open, reload, panel, errors, root } = await openWorkspace(t);
    const work = await call("create_folder", { name: "Work", parentId: null, sourcePath: null });
    const personal = await call("create_folder", { name: "Personal", parentId: null, sourcePath: null });
    const backend = await call("create_folder", { name: "Backend", parentId: work.id, sourcePath: null });
    await call("add_repo", { path: await makeRepo(root, "alpha", ["feature-login"]), folderId: backend.id });
    await call("add_repo", { path: await makeRepo(root, "beta"), folderId: work.id });
    await call("add_repo", { path: await makeRepo(root, "gamma"), folderId: personal.id });
    await call("add_repo", { path: await makeRepo(root, "delta"), folderId: null });
    await open();

    // The first project with a usable worktree decides the workspace on a first start.
    const switcher = panel.getByRole("button", { name: "Switch workspace: Work" });
    await switcher.waitFor();
    await panel.getByRole("button", { name: "Collapse Backend" }).waitFor();
    assert.deepEqual(await worktreeRows(panel), ["main", "feature-login", "main"]);
    assert.equal(await panel.getByText("Ungrouped").count(), 1, "a heading separates the workspace's own projects from its groups");

    await switcher.click();
    const menu = page.getByRole("menu", { name: "Workspaces" });
    await menu.waitFor();
    assert.deepEqual(await menu.getByRole("menuitemradio").allTextContents(), ["Personal", "Work", "No workspace"]);
    await menu.getByRole("menuitemradio", { name: "Personal", exact: true }).click();
    await panel.getByRole("button", { name: "Switch workspace: Personal" }).waitFor();
    await panel.getByRole("button", { name: "Collapse gamma" }).waitFor();
    assert.equal(await panel.getByRole("button", { name: /alpha/ }).count(), 0);

    await panel.getByRole("button", { name: "Switch workspace: Personal" }).click();
    await page.getByRole("menu", { name: "Workspaces" }).getByRole("menuitemradio", { name: "Work", exact: true }).click();
    await panel.getByRole("button", { name: "Collapse Backend" }).click();
    const collapsed = panel.getByRole("button", { name: "Expand Backend" });
    await collapsed.waitFor();
    assert.match(await collapsed.textContent(), /1 project/);
    await reload();
    await panel.getByRole("button", { name: "Expand Backend" }).waitFor();
    assert.deepEqual(await worktreeRows(panel), ["main"]);
    assert.deepEqual(errors, []);
  });

  test("a linked folder mirrors its directory, and a rescan brings in a new repository", async (t) => {
    const { page, call, open, panel, root } = await openWorkspace(t);
    const disk = join(root, "code");
    await makeRepo(join(disk, "clients"), "web");
    await makeRepo(disk, "tools");
    await call("create_folder", { name: "Code", parentId: null, sourcePath: disk });
    await open();

    await panel.getByRole("button", { name: "Switch workspace: Code" }).waitFor();
    await panel.getByRole("button", { name: "Collapse clients" }).waitFor();
    await panel.getByRole("button", { name: "Collapse web" }).waitFor();
    await panel.getByRole("button", { name: "Collapse tools" }).waitFor();
    // A group the link made offers no actions of its own.
    assert.equal(await panel.getByRole("button", { name: "Actions for group clients" }).count(), 0);

    await makeRepo(disk, "newcomer");
    await panel.getByRole("button", { name: "Switch workspace: Code" }).click();
    await page.getByRole("menuitem", { name: "Manage current workspace" }).click();
    const linkedRoot = page.getByRole("menuitem", { name: "Code" });
    assert.equal(await linkedRoot.getAttribute("title"), disk, "the linked folder's source path as its tooltip");
    await linkedRoot.click();
    await page.getByRole("menuitem", { name: "Rescan folder" }).click();
    await panel.getByRole("button", { name: "Collapse newcomer" }).waitFor();
  });

  test("the selected worktree survives a reload, and search finds worktrees by branch", async (t) => {
    const { page, call, open, reload, panel, root } = await openWorkspace(t);
    await call("add_repo", { path: await makeRepo(root, "alpha", ["feature-login"]), folderId: null });
    await call("add_repo", { path: await makeRepo(root, "beta"), folderId: null });
    await open();

    const login = panel.locator("[data-row-main]", { hasText: "feature-login" });
    await login.click();
    await until(async () => (await login.getAttribute("aria-current")) === "true", { what: "the row to be current" });
    await page.getByRole("button", { name: "Switch to team for feature-login" }).waitFor();
    await reload();
    const current = panel.locator("[data-row-main][aria-current] > :first-child");
    await until(async () => (await current.count()) === 1 && (await current.textContent()) === "feature-login", {
      what: "the selection after the reload",
    });
    await page.getByRole("button", { name: "Switch to team for feature-login" }).waitFor();

    const search = panel.getByRole("searchbox", { name: "Search projects and branches" });
    await panel.getByRole("button", { name: "Collapse alpha" }).click();
    await search.fill("LOGIN");
    await until(async () => JSON.stringify(await worktreeRows(panel)) === JSON.stringify(["feature-login"]), {
      what: "only the matching branch",
    });
    assert.equal(await panel.getByRole("button", { name: "Collapse beta" }).count(), 0, "a project without a match is hidden");
    await search.fill("nothing-like-this");
    await panel.getByText("No project or branch matches.").waitFor();
    await search.press("Escape");
    assert.equal(await search.inputValue(), "");
    // Clearing the search brings back the collapse the user chose.
    await panel.getByRole("button", { name: "Expand alpha" }).waitFor();
    assert.deepEqual(await worktreeRows(panel), ["main"]);
  });

  test("a project icon is saved, shown, and still shown after a reload", async (t) => {
    const { page, call, open, reload, panel, root } = await openWorkspace(t);
    await call("add_repo", { path: await makeRepo(root, "alpha"), folderId: null });
    await open();

    const projectRow = panel.getByRole("button", { name: "Collapse alpha" });
    await projectRow.waitFor();
    assert.equal(await projectRow.locator("img").count(), 0, "the default glyph before an icon is chosen");
    await panel.getByRole("button", { name: "Actions for alpha" }).click();
    await page.getByRole("menuitem", { name: "Change icon…" }).click();
    const dialog = page.getByRole("dialog", { name: "Change icon" });
    await dialog.waitFor();
    const save = dialog.getByRole("button", { name: "Save icon" });
    assert.equal(await save.isDisabled(), true, "nothing chosen yet");
    await dialog.locator('input[type="file"]').setInputFiles({ name: "wide.png", mimeType: "image/png", buffer: png(300, 120, [240, 151, 75]) });
    await dialog.getByRole("button", { name: "Replace image" }).waitFor();
    await save.click();
    await dialog.waitFor({ state: "detached" });
    await projectRow.locator("img").waitFor();

    await reload();
    const image = panel.getByRole("button", { name: "Collapse alpha" }).locator("img");
    await image.waitFor();
    const size = await image.evaluate((img) => new Promise((resolve) => (img.complete ? resolve([img.naturalWidth, img.naturalHeight]) : (img.onload = () => resolve([img.naturalWidth, img.naturalHeight])))));
    assert.deepEqual(size, [96, 96], "the stored icon is the 96 × 96 square");
  });
});

