// The project, folder and worktree dialogs in Chromium against the real vesk_ide, on real git
// repositories in temporary folders. The system folder chooser is answered through the page's
// socket, and a worktree creation can be held there to see the pending row.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdir, readFile, writeFile } from "node:fs/promises";
import { homedir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { chromium } from "playwright-core";
import { ARTIFACTS, startVesk, until } from "./lib/vesk.mjs";
import { GIT_ENV, git } from "./lib/git.mjs";

const CHROMIUM = process.env.CHROMIUM ?? "/usr/bin/chromium";

let browser;

before(async () => {
  browser = await chromium.launch({ executablePath: CHROMIUM, args: ["--no-sandbox"] });
  await mkdir(ARTIFACTS, { recursive: true });
});

after(async () => {
  await browser?.close();
});

/** A repository with one commit on main and the given extra branches. */
async function makeRepo(path, branches = []) {
  await mkdir(path, { recursive: true });
  git(path, "init", "-q", "-b", "main");
  await writeFile(join(path, "README.md"), "hello\n");
  git(path, "add", ".");
  git(path, "commit", "-q", "-m", "first");
  if (branches.length) {
    const head = git(path, "rev-parse", "HEAD");
    execFileSync("git", ["update-ref", "--stdin"], { cwd: path, env: GIT_ENV, input: branches.map((b) => `create refs/heads/${b} ${head}\n`).join("") });
  }
  return path;
}

/**
 * A fresh vesk_ide and a page on it. `folder` is what the folder chooser answers; calls of the
 * commands in `hold` wait in `held` until released. Every call is kept in `calls`, and every
 * answer the program sends in `replies` by call id.
 */
async function openApp(t) {
  const vesk = await startVesk();
  t.after(() => vesk.dispose());
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  t.after(() => context.close());
  const page = await context.newPage();
  const state = { folder: null, hold: new Set(), held: [], calls: [], replies: new Map(), vesk, page };
  await page.routeWebSocket(/\/ipc/, (ws) => {
    const server = ws.connectToServer();
    ws.onMessage((message) => {
      const frame = typeof message === "string" ? JSON.parse(message) : null;
      if (frame?.cmd) state.calls.push(frame);
      if (frame?.cmd === "plugin:dialog|open") {
        ws.send(JSON.stringify({ id: frame.id, ok: true, data: state.folder }));
      } else if (frame?.cmd && state.hold.has(frame.cmd)) {
        state.held.push(() => server.send(message));
      } else {
        server.send(message);
      }
    });
    server.onMessage((message) => {
      if (typeof message === "string") {
        const frame = JSON.parse(message);
        if ("ok" in frame) state.replies.set(frame.id, frame);
      }
      ws.send(message);
    });
  });
  await page.goto(`${vesk.address}/#token=${vesk.token}`);
  await page.getByRole("navigation", { name: "Primary navigation" }).waitFor();
  return state;
}

/** One command over a socket of its own, before or beside the page's. */
async function backend(state, cmd, args) {
  const answer = await state.page.evaluate(
    ([token, cmd, args]) =>
      new Promise((resolve, reject) => {
        const socket = new WebSocket(`ws://${location.host}/ipc?window=dialogs-test`, ["vesk.v1", `vesk-token.${token}`]);
        socket.onerror = () => reject(new Error("socket failed"));
        socket.onopen = () => socket.send(JSON.stringify({ id: 1, cmd, args }));
        socket.onmessage = (message) => {
          const frame = JSON.parse(message.data);
          if (frame.id === 1) {
            socket.close();
            resolve(frame);
          }
        };
      }),
    [state.vesk.token, cmd, args],
  );
  assert.equal(answer.ok, true, `${cmd}: ${JSON.stringify(answer.error)}`);
  return answer.data;
}

/** Registers repositories through the program, then reloads the page so the store reads them. */
async function register(state, ...paths) {
  const repos = [];
  for (const path of paths) repos.push(await backend(state, "add_repo", { path, folderId: null }));
  await state.page.reload();
  await state.page.getByRole("navigation", { name: "Primary navigation" }).waitFor();
  return repos;
}

const replyTo = (state, cmd) => {
  const call = state.calls.findLast((c) => c.cmd === cmd);
  return call && state.replies.get(call.id);
};

async function openAddProject(page) {
  await page.getByRole("button", { name: "Add to workspace" }).click();
  await page.getByRole("menuitem", { name: "Add project" }).click();
  return page.getByRole("dialog", { name: "Add project" });
}

describe("project dialogs", () => {
  test("Browse adds a repository, and a folder that is not one gives a toast", async (t) => {
    const state = await openApp(t);
    const { page, vesk } = state;
    const plain = join(vesk.folders.root, "plain");
    await mkdir(plain);
    const repo = await makeRepo(join(vesk.folders.root, "browsed"));

    const dialog = await openAddProject(page);
    await dialog.getByText("Adding to No workspace").waitFor();
    state.folder = plain;
    await dialog.getByRole("button", { name: /Browse project/ }).click();
    await page.getByText(`${plain} is not a git repository.`).waitFor();
    assert.equal(await dialog.count(), 0, "Browse closes the dialog before the chooser opens");

    state.folder = repo;
    await (await openAddProject(page)).getByRole("button", { name: /Browse project/ }).click();
    await page.getByRole("button", { name: "Collapse browsed" }).waitFor();
    const listed = await backend(state, "list_repos", {});
    assert.deepEqual(listed.map((r) => r.name), ["browsed"]);
  });

  test("Create new project makes a repository in the chosen folder; a refusal keeps the step", async (t) => {
    const state = await openApp(t);
    const { page, vesk } = state;
    const parent = join(vesk.folders.root, "projects");
    await mkdir(join(parent, "taken"), { recursive: true });
    await writeFile(join(parent, "taken", "file.txt"), "x");

    const dialog = await openAddProject(page);
    await dialog.getByRole("button", { name: /Create new project/ }).click();
    const step = page.getByRole("dialog", { name: "Create new project" });
    const submit = step.getByRole("button", { name: "Create project" });
    await step.getByLabel("Project name").fill("taken");
    assert.equal(await submit.isDisabled(), true, "no location chosen yet");
    await step.getByText("No folder chosen").waitFor();
    state.folder = parent;
    await step.getByRole("button", { name: "Choose folder…" }).click();
    await step.getByText(parent, { exact: true }).waitFor();
    await submit.click();
    const refusal = await until(() => replyTo(state, "create_project"), { what: "the create_project answer" });
    assert.equal(refusal.ok, false);
    await step.getByRole("alert").getByText(refusal.error.message).waitFor();

    await step.getByLabel("Project name").fill("fresh");
    await submit.click();
    await step.waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Collapse fresh" }).waitFor();
    assert.ok(existsSync(join(parent, "fresh", ".git")), "the new project is a git repository");
  });
});

describe("folder dialogs", () => {
  test("creates a workspace, a group in it, and a group linked to a folder of repositories", async (t) => {
    const state = await openApp(t);
    const { page, vesk } = state;
    const linked = join(vesk.folders.root, "clients");
    await makeRepo(join(linked, "alpha"));
    await makeRepo(join(linked, "beta"));

    await page.getByRole("button", { name: /^Switch workspace:/ }).click();
    await page.getByRole("menuitem", { name: "New workspace…" }).click();
    let dialog = page.getByRole("dialog", { name: "New workspace" });
    await dialog.getByText("A workspace contains projects and one level of groups.").waitFor();
    const create = dialog.getByRole("button", { name: "Create workspace" });
    assert.equal(await create.isDisabled(), true, "a blank name cannot be submitted");
    await dialog.getByLabel("Name").fill("Work");
    await create.click();
    await dialog.waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Switch workspace: Work" }).waitFor();

    // A typed name stays when a folder is chosen; an answer after "Don't link" changes nothing.
    await page.getByRole("button", { name: "Add to workspace" }).click();
    await page.getByRole("menuitem", { name: "New group…" }).click();
    dialog = page.getByRole("dialog", { name: "New group" });
    await dialog.getByLabel("Name").fill("Internal");
    state.folder = linked;
    state.hold.add("preview_linked_folder");
    await dialog.getByRole("button", { name: "Choose folder…" }).click();
    await dialog.getByText("Looking at the folder…").waitFor();
    assert.equal(await dialog.getByRole("button", { name: "Create and link" }).isDisabled(), true, "the link is not checked yet");
    assert.equal(await dialog.getByLabel("Name").inputValue(), "Internal");
    await dialog.getByRole("button", { name: "Don't link" }).click();
    await until(() => state.held.length === 1, { what: "the held preview" });
    state.hold.clear();
    state.held.shift()();
    await until(() => replyTo(state, "preview_linked_folder"), { what: "the late preview answer" });
    await dialog.getByText("Git repositories are discovered from this directory.", { exact: false }).waitFor();
    assert.equal(await dialog.getByText(/projects? in/).count(), 0);
    await dialog.getByRole("button", { name: "Create group" }).click();
    await dialog.waitFor({ state: "detached" });
    await page.getByRole("button", { name: /Internal/ }).first().waitFor();

    await page.getByRole("button", { name: "Add to workspace" }).click();
    await page.getByRole("menuitem", { name: "New group…" }).click();
    dialog = page.getByRole("dialog", { name: "New group" });
    state.folder = linked;
    await dialog.getByRole("button", { name: "Choose folder…" }).click();
    await dialog.getByText("2 projects in 0 folders").waitFor();
    assert.equal(await dialog.getByLabel("Name").inputValue(), "clients", "a blank name takes the folder's name");
    await dialog.getByRole("button", { name: "Create and link" }).click();
    await dialog.waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Collapse alpha" }).waitFor();
    await page.getByRole("button", { name: "Collapse beta" }).waitFor();

    const folders = await backend(state, "list_folders", {});
    const work = folders.find((f) => f.name === "Work");
    assert.equal(work.parentId, null);
    assert.deepEqual(
      folders.filter((f) => f.parentId === work.id).map((f) => [f.name, f.sourcePath]).sort(),
      [["Internal", null], ["clients", linked]],
    );
  });
});

describe("worktree dialogs", () => {
  test("new worktree: the branch cap, a failure reopening the dialog, then the pending row", async (t) => {
    const state = await openApp(t);
    const { page, vesk } = state;
    // main and 249 more: 250 bases.
    const branches = Array.from({ length: 249 }, (_, i) => `b${String(i).padStart(3, "0")}`);
    const repo = await makeRepo(join(vesk.folders.root, "app"), branches);
    await register(state, repo);

    await page.getByRole("button", { name: "Collapse app" }).hover();
    await page.getByRole("button", { name: "New worktree" }).click();
    const dialog = page.getByRole("dialog", { name: "New worktree" });
    const chooser = dialog.getByLabel("Start from");
    await until(async () => (await chooser.textContent()).includes("main"), { what: "the refs" });
    await chooser.click();
    await page.getByText("Showing 100 of 250. Type to narrow the list.").waitFor();
    const options = page.getByRole("option");
    assert.equal(await options.count(), 100);
    assert.equal(await options.first().textContent(), "main", "the default base comes first");
    await page.getByLabel("Search branches…").fill("B12");
    await until(async () => (await options.count()) === 10, { what: "the narrowed list" });
    assert.equal(await page.getByText(/^Showing/).count(), 0);
    await page.getByRole("option", { name: "b123" }).click();
    await until(async () => (await chooser.textContent()).includes("b123"), { what: "the chosen base" });

    await dialog.getByLabel("Name").fill("bad..name");
    await dialog.getByRole("button", { name: "Create worktree" }).click();
    await until(() => replyTo(state, "create_worktree"), { what: "the create_worktree answer" });
    const refusal = replyTo(state, "create_worktree");
    assert.equal(refusal.ok, false);
    const reopened = page.getByRole("dialog", { name: "New worktree" });
    await reopened.getByRole("alert").getByText(refusal.error.message).waitFor();
    assert.equal(await reopened.getByLabel("Name").inputValue(), "bad..name");
    assert.equal(await reopened.getByLabel("Name").getAttribute("aria-invalid"), "true");
    await until(async () => (await reopened.getByLabel("Start from").textContent()).includes("b123"), { what: "the chosen base kept" });

    state.hold.add("create_worktree");
    await reopened.getByLabel("Name").fill("  feature-one ");
    assert.equal(await reopened.getByRole("alert").count(), 0, "typing clears the error");
    await reopened.getByRole("button", { name: "Create worktree" }).click();
    await page.getByText("Creating feature-one…").waitFor();
    await until(() => state.held.length === 1, { what: "the held creation" });
    const sent = state.calls.findLast((c) => c.cmd === "create_worktree");
    assert.deepEqual(sent.args, { repoId: sent.args.repoId, name: "  feature-one ", baseRef: "b123" }, "the name is sent as typed");
    await page.screenshot({ path: join(ARTIFACTS, "worktree-pending.png") });
    state.held.shift()();
    await page.getByText("Creating feature-one…").waitFor({ state: "detached" });
    await page.getByRole("button", { name: /feature-one/ }).first().waitFor();
    assert.equal(git(repo, "rev-parse", "feature-one"), git(repo, "rev-parse", "b123"));
  });

  test("removal asks again before discarding changes, and Cancel there removes nothing", async (t) => {
    const state = await openApp(t);
    const { page, vesk } = state;
    const repo = await makeRepo(join(vesk.folders.root, "svc"));
    const tree = join(vesk.folders.root, "svc-worktrees", "fix-1");
    git(repo, "worktree", "add", "-q", "-b", "fix-1", tree);
    await writeFile(join(tree, "scratch.txt"), "unsaved work\n");
    await register(state, repo);

    const removeOnce = async () => {
      await page.getByRole("button", { name: "Actions for fix-1" }).click();
      await page.getByRole("menuitem", { name: "Remove worktree…" }).click();
      const dialog = page.getByRole("alertdialog", { name: "Remove fix-1?" });
      await dialog.getByText("The branch is deleted only when all of its commits are merged.", { exact: false }).waitFor();
      await dialog.getByRole("button", { name: "Remove" }).click();
      const changes = page.getByRole("alertdialog", { name: "This worktree has uncommitted changes" });
      await changes.getByText("Removing it now will discard them. This cannot be undone.").waitFor();
      return changes;
    };

    let changes = await removeOnce();
    await changes.getByRole("button", { name: "Cancel" }).click();
    await changes.waitFor({ state: "detached" });
    assert.ok(existsSync(join(tree, "scratch.txt")), "Cancel on the changes step removes nothing");

    changes = await removeOnce();
    await changes.getByRole("button", { name: "Discard changes and remove" }).click();
    await changes.waitFor({ state: "detached" });
    await until(() => !existsSync(tree), { what: "the worktree folder to go" });
    await page.getByRole("button", { name: "Actions for fix-1" }).waitFor({ state: "detached" });
    const forced = state.calls.filter((c) => c.cmd === "remove_worktree").map((c) => c.args.force);
    assert.deepEqual(forced, [false, false, true]);
  });
});

describe("projects settings", () => {
  test("saves the worktrees folder, returns to the default and undoes that", async (t) => {
    const state = await openApp(t);
    const { page, vesk } = state;
    const stored = async () => JSON.parse(await readFile(vesk.configPath, "utf8")).worktrees?.directory ?? null;

    await page.keyboard.press("Control+,");
    await page.getByRole("navigation", { name: "Settings sections" }).getByRole("button", { name: "Projects" }).click();
    const field = page.getByLabel("Worktrees folder");
    const example = page.getByTestId("worktrees-example");
    await field.fill("trees");
    await example.getByText("Enter an absolute path or start with ~.").waitFor();
    // "~" is the user's home folder, as the program finds it.
    await field.fill("~");
    await example.getByText(`${homedir().replace(/\/+$/, "")}/vesk-ide/my-feature`, { exact: true }).waitFor();
    await field.fill("/srv/trees/");
    await example.getByText("/srv/trees/vesk-ide/my-feature").waitFor();
    await page.getByRole("button", { name: "Save folder" }).click();
    await page.getByText("Worktrees folder saved").waitFor();
    await until(async () => (await stored()) === "/srv/trees/", { what: "the saved folder" });

    await page.getByRole("button", { name: "Use default" }).click();
    assert.equal(await field.inputValue(), "");
    await example.getByText("…/vesk-ide-worktrees/my-feature").waitFor();
    assert.equal(await stored(), "/srv/trees/", "Use default alone saves nothing");
    await page.getByRole("button", { name: "Save folder" }).click();
    await until(async () => (await stored()) === null, { what: "the default folder" });
    await page.getByRole("button", { name: "Undo" }).click();
    await page.getByText("Worktrees folder restored").waitFor();
    await until(async () => (await stored()) === "/srv/trees/", { what: "the restored folder" });
    assert.equal(await field.inputValue(), "/srv/trees/");
  });
});
