// The projects panel and the workspace page in Chromium against the real vesk_ide: workspaces and
// groups from the stored folders, linked folders, moving, deleting, unlinking and removing from the
// sidebar, the selection across a reload, search by branch and a project icon, on real git
// repositories in temporary folders. The headless program answers folder choosers with
// VESK_FAKE_DIALOG.
import assert from "node:assert/strict";
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { deflateSync, crc32 } from "node:zlib";
import { after, before, describe, test } from "node:test";
import { chromium } from "playwright-core";
import { freshFolders, startVesk, until } from "./lib/vesk.mjs";
import { git } from "./lib/git.mjs";

const CHROMIUM = process.env.CHROMIUM ?? "/usr/bin/chromium";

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
async function openWorkspace(t, extraEnv = () => ({})) {
  const folders = await freshFolders();
  const vesk = await startVesk({ folders, env: { VESK_HEADLESS: "1", ...extraEnv(folders.root) } });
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
    // As shown: the group's name in capitals, its summary in its own case.
    assert.match(await collapsed.innerText(), /^BACKEND\n[^]*\b1 project\b/);
    await reload();
    await panel.getByRole("button", { name: "Expand Backend" }).waitFor();
    assert.deepEqual(await worktreeRows(panel), ["main"]);
    assert.deepEqual(errors, []);
  });

  test("in a narrow window the drawer opens with the selected worktree focused, and choosing one closes it", async (t) => {
    const { page, call, open, root } = await openWorkspace(t);
    await call("add_repo", { path: await makeRepo(root, "alpha", ["feature-login"]), folderId: null });
    await page.setViewportSize({ width: 900, height: 700 });
    await open();
    await page.getByRole("navigation", { name: "Primary navigation" }).getByRole("button", { name: "Projects" }).click();
    const drawer = page.getByRole("dialog", { name: "Projects" });
    await drawer.getByRole("button", { name: /^feature-login/ }).click();
    await drawer.waitFor({ state: "detached" });
    await page.keyboard.press("Control+Shift+B");
    await drawer.waitFor();
    await until(async () => (await page.evaluate(() => document.activeElement?.textContent ?? "")).startsWith("feature-login"), {
      what: "focus on the selected worktree's row",
    });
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

  test("a linked group's preview counts, then unlink, move, delete and remove through the sidebar's menus", async (t) => {
    const { page, call, open, panel, root } = await openWorkspace(t, (root) => ({ VESK_FAKE_DIALOG: JSON.stringify(join(root, "code")) }));
    const disk = join(root, "code");
    await makeRepo(disk, "web");
    await makeRepo(join(disk, "libs"), "parser");
    await makeRepo(join(disk, "libs"), "printer");
    const work = await call("create_folder", { name: "Work", parentId: null, sourcePath: null });
    await call("create_folder", { name: "Personal", parentId: null, sourcePath: null });
    const backend = await call("create_folder", { name: "Backend", parentId: work.id, sourcePath: null });
    const alpha = await makeRepo(root, "alpha");
    await call("add_repo", { path: alpha, folderId: backend.id });
    await call("add_repo", { path: await makeRepo(root, "beta"), folderId: work.id });
    await open();
    await panel.getByRole("button", { name: "Switch workspace: Work" }).waitFor();

    // Linking a group to a folder on disk first tells what it would bring in.
    await panel.getByRole("button", { name: "Add to workspace" }).click();
    await page.getByRole("menuitem", { name: "New group…" }).click();
    let dialog = page.getByRole("dialog", { name: "New group" });
    await dialog.getByRole("button", { name: "Choose folder…" }).click();
    await dialog.getByText("3 projects in 1 folder").waitFor();
    await dialog.getByRole("button", { name: "Create and link" }).click();
    await dialog.waitFor({ state: "detached" });
    // The nested folder's projects show inside the linked group, before the group's own.
    await panel.getByRole("button", { name: "Collapse code" }).waitFor();
    const groupNames = async () =>
      panel.locator('button[aria-expanded][data-tree-button]').evaluateAll((buttons) => buttons.map((b) => b.getAttribute("aria-label")));
    assert.deepEqual(await groupNames(), [
      "Collapse Backend",
      "Collapse alpha",
      "Collapse code",
      "Collapse parser",
      "Collapse printer",
      "Collapse web",
      "Collapse beta",
    ]);

    // Unlink: the group stops following its directory and keeps what it showed.
    await panel.getByRole("button", { name: "Actions for group code" }).click();
    await page.getByRole("menuitem", { name: "Unlink from disk…" }).click();
    dialog = page.getByRole("alertdialog", { name: "Unlink code?" });
    await dialog.getByRole("button", { name: "Unlink" }).click();
    await dialog.waitFor({ state: "detached" });
    await until(async () => (await panel.getByRole("button", { name: "Collapse code" }).getAttribute("title")) === "code", {
      what: "the group to lose its link",
    });
    await panel.getByRole("button", { name: "Collapse parser" }).waitFor();

    // Move a project to another workspace.
    await panel.getByRole("button", { name: "Actions for beta" }).click();
    await page.getByRole("menuitem", { name: "Move project…" }).click();
    dialog = page.getByRole("dialog", { name: "Move beta" });
    await dialog.getByLabel("Workspace").selectOption({ label: "Personal" });
    await dialog.getByRole("button", { name: "Move here" }).click();
    await dialog.waitFor({ state: "detached" });
    await until(async () => (await panel.getByRole("button", { name: "Collapse beta" }).count()) === 0, { what: "beta to leave Work" });

    // Delete a group: its project moves up into the workspace.
    await panel.getByRole("button", { name: "Actions for group Backend" }).click();
    await page.getByRole("menuitem", { name: "Delete group…" }).click();
    dialog = page.getByRole("alertdialog", { name: "Delete Backend?" });
    await dialog.getByRole("button", { name: "Delete group" }).click();
    await dialog.waitFor({ state: "detached" });
    await until(async () => (await panel.getByRole("button", { name: "Collapse Backend" }).count()) === 0, { what: "the group to go" });
    await panel.getByRole("button", { name: "Collapse alpha" }).waitFor();
    await panel.getByText("Ungrouped").waitFor();

    // Remove a project from the list: it leaves the sidebar, its folder stays on disk.
    await panel.getByRole("button", { name: "Actions for alpha" }).click();
    await page.getByRole("menuitem", { name: "Remove from list" }).click();
    dialog = page.getByRole("alertdialog", { name: "Remove alpha from the list?" });
    await dialog.getByRole("button", { name: "Remove from list" }).click();
    await dialog.waitFor({ state: "detached" });
    await until(async () => (await panel.getByRole("button", { name: "Collapse alpha" }).count()) === 0, { what: "alpha to go" });
    assert.equal(git(alpha, "rev-parse", "--abbrev-ref", "HEAD"), "main");

    await panel.getByRole("button", { name: "Switch workspace: Work" }).click();
    await page.getByRole("menu", { name: "Workspaces" }).getByRole("menuitemradio", { name: "Personal", exact: true }).click();
    await panel.getByRole("button", { name: "Collapse beta" }).waitFor();
    const stored = await call("list_repos");
    assert.deepEqual(stored.map((r) => r.name).sort(), ["beta", "parser", "printer", "web"]);
  });

  test("the selected worktree survives a reload; search finds worktrees by branch; the Active filter", async (t) => {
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

    const filter = panel.getByRole("radiogroup", { name: "Which projects" });
    await filter.getByRole("radio", { name: "Active" }).click();
    await panel.getByText("No project has a running terminal.").waitFor();
    await filter.getByRole("radio", { name: "All" }).click();
    await panel.getByRole("button", { name: "Expand alpha" }).waitFor();
  });

  test("a project icon is saved, shown, and still shown after a reload", async (t) => {
    const { page, call, open, reload, panel, root } = await openWorkspace(t);
    const alpha = await call("add_repo", { path: await makeRepo(root, "alpha"), folderId: null });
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
    const input = dialog.locator('input[type="file"]');
    const refusals = [
      [{ name: "fake.png", mimeType: "", buffer: Buffer.from("GIF89a\x01\x00\x01\x00\x00\x00\x00;", "latin1") }, "Choose a PNG, JPG or WebP image."],
      [{ name: "long.png", mimeType: "image/png", buffer: png(4097, 10, [0, 0, 0]) }, "Choose an image under 5 MB and no larger than 4,096 pixels per side."],
    ];
    for (const [file, message] of refusals) {
      await input.setInputFiles(file);
      await until(async () => (await dialog.getByRole("alert").textContent()) === message, { what: message });
      assert.equal(await save.isDisabled(), true);
    }
    await input.setInputFiles({ name: "wide.png", mimeType: "image/png", buffer: png(4096, 100, [240, 151, 75]) });
    await dialog.getByRole("button", { name: "Replace image" }).waitFor();
    await save.click();
    await dialog.waitFor({ state: "detached" });
    await projectRow.locator("img").waitFor();

    await reload();
    const image = panel.getByRole("button", { name: "Collapse alpha" }).locator("img");
    await image.waitFor();
    const size = await image.evaluate((img) => new Promise((resolve) => (img.complete ? resolve([img.naturalWidth, img.naturalHeight]) : (img.onload = () => resolve([img.naturalWidth, img.naturalHeight])))));
    assert.deepEqual(size, [96, 96], "the stored icon is the 96 × 96 square");

    // Back to the default glyph: "Use default" enables saving, which stores no icon.
    await panel.getByRole("button", { name: "Actions for alpha" }).click();
    await page.getByRole("menuitem", { name: "Change icon…" }).click();
    const again = page.getByRole("dialog", { name: "Change icon" });
    await again.getByRole("button", { name: "Use default" }).click();
    await again.getByRole("button", { name: "Choose image" }).waitFor();
    await again.getByRole("button", { name: "Save icon" }).click();
    await again.waitFor({ state: "detached" });
    await image.waitFor({ state: "detached" });
    assert.deepEqual(await call("sidebar_icons_get", { kind: "project", ids: [alpha.id] }), {});
  });
});


describe("workspace page", () => {
  test("welcome without projects; the New worktree and Toggle files panel shortcuts; the context panel", async (t) => {
    const { page, call, open, panel, root } = await openWorkspace(t);
    await open();
    const welcome = page.getByRole("heading", { name: "Add a project to get started" });
    await welcome.waitFor();
    await panel.getByText("No projects yet").waitFor();
    await page.getByRole("button", { name: "Add project", exact: true }).click();
    await page.getByRole("dialog", { name: "Add project" }).waitFor();
    await page.keyboard.press("Escape");

    await call("add_repo", { path: await makeRepo(root, "alpha", ["fix"]), folderId: null });
    // A focus brings in what changed elsewhere.
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await panel.getByRole("button", { name: "Collapse alpha" }).waitFor();
    await welcome.waitFor({ state: "detached" });
    const team = page.getByRole("button", { name: "Switch to team for main" });
    await team.waitFor();
    assert.equal(await team.getAttribute("aria-current"), "page");

    await page.keyboard.press("Control+Shift+N");
    const draft = page.getByRole("dialog", { name: "New worktree" });
    await draft.waitFor();
    await draft.getByRole("button", { name: "Cancel" }).click();
    await draft.waitFor({ state: "detached" });

    const context = page.getByRole("complementary", { name: "Side panel" });
    const toggle = context.getByRole("button", { name: "Toggle context panel" });
    assert.equal(await toggle.getAttribute("aria-expanded"), "false");
    await page.keyboard.press("Control+Shift+E");
    await until(async () => (await toggle.getAttribute("aria-expanded")) === "true", { what: "the panel to open" });
    await context.getByText("Files", { exact: true }).waitFor();
    await context.getByRole("button", { name: "Back to context" }).click();
    for (const section of ["Files", "Changes", "Pull request", "Browser", "Notes"]) {
      await context.getByRole("button", { name: section, exact: true }).waitFor();
    }
    // Away from Files the shortcut goes to Files; on Files it closes the panel.
    await page.keyboard.press("Control+Shift+E");
    await context.getByRole("button", { name: "Back to context" }).waitFor();
    await page.keyboard.press("Control+Shift+E");
    await until(async () => (await toggle.getAttribute("aria-expanded")) === "false", { what: "the panel to close" });
    // Closed, the panel waits past the window's edge: the page is no wider than the window, and
    // nothing brought into view scrolls it sideways.
    await until(async () => (await context.evaluate((aside) => aside.getBoundingClientRect().left)) >= page.viewportSize().width, { what: "the panel to slide out" });
    const sideways = await page.evaluate(() => {
      for (const element of [document.scrollingElement, document.body]) element.scrollLeft = 300;
      document.querySelector("[aria-label='Toggle context panel']").scrollIntoView({ inline: "end" });
      return { width: document.scrollingElement.scrollWidth, window: innerWidth, scrolled: [...document.querySelectorAll("*")].filter((e) => e.scrollLeft > 0).length };
    });
    assert.deepEqual(sideways, { width: sideways.window, window: sideways.window, scrolled: 0 });
  });
});
