// Terminals in Debian's Chromium against the real vesk_ide and its terminal daemon, on a real git
// repository: typing and output, resizing, reloads and restarts that keep the screen, closing,
// hibernating, the restore notice, the status-bar item and the quit dialog of the window.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdir, readFile, rm, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { launchChromium } from "./lib/chromium.mjs";
import { ARTIFACTS, freshFolders, startVesk, until } from "./lib/vesk.mjs";
import { git, repositoryWithOneCommit } from "./lib/git.mjs";
import { countColour, readScreen, startTestDisplay } from "./lib/xvfb.mjs";

const SHELL_ENV = { VESK_HEADLESS: "1", SHELL: "/bin/bash" };

const LOGO_ORANGE = [0xf0, 0x97, 0x4b];
let browser;
const started = [];

before(async () => {
  // Without WebGL the emulator draws its rows as text, which the tests read.
  browser = await launchChromium();
  await mkdir(ARTIFACTS, { recursive: true });
});

after(async () => {
  await browser?.close();
  for (const vesk of started) await vesk.dispose().catch(() => {});
});

/** Folders with a committed repository and settings; the daemon on unless asked otherwise. */
async function prepare({ daemon = true, confirmClose = true } = {}) {
  const folders = await freshFolders();
  const repo = join(folders.root, "project");
  repositoryWithOneCommit(repo);
  const config = { terminal: { ptyDaemon: daemon, confirmClose, shell: "/bin/bash" } };
  await writeFile(join(folders.home, "config.json"), JSON.stringify(config));
  return { folders, repo };
}

async function start(folders, env = SHELL_ENV) {
  const vesk = await startVesk({ folders, env: { ...SHELL_ENV, ...env, HOME: folders.home } });
  started.push(vesk);
  return vesk;
}

/** Calls a command over a socket of its own, the way the page does; the whole answer frame. */
async function call(vesk, cmd, args = {}) {
  const page = await browser.newPage();
  try {
    await page.goto(`${vesk.address}/`);
    return await page.evaluate(
      async ([token, cmd, args]) => {
        const socket = new WebSocket(`ws://${location.host}/ipc?window=terminal-test`, ["vesk.v1", `vesk-token.${token}`]);
        await new Promise((resolve, reject) => {
          socket.onopen = resolve;
          socket.onerror = reject;
        });
        const answer = new Promise((resolve) => {
          socket.onmessage = (m) => {
            const frame = typeof m.data === "string" ? JSON.parse(m.data) : null;
            if (frame?.id === 1 && "ok" in frame) resolve(frame);
          };
        });
        socket.send(JSON.stringify({ id: 1, cmd, args }));
        const frame = await answer;
        socket.close();
        return frame;
      },
      [vesk.token, cmd, args],
    );
  } finally {
    await page.close();
  }
}

async function ok(vesk, cmd, args) {
  const answer = await call(vesk, cmd, args);
  assert.equal(answer.ok, true, `${cmd}: ${JSON.stringify(answer.error)}`);
  return answer.data;
}

/** The app page of a running program; records the commands it sends. */
async function openApp(vesk, context) {
  const page = await (context ?? browser).newPage({ viewport: { width: 1280, height: 800 } });
  const sent = [];
  page.on("websocket", (ws) => ws.on("framesent", (f) => typeof f.payload === "string" && sent.push(JSON.parse(f.payload))));
  await page.goto(`${vesk.address}/#token=${vesk.token}`);
  await page.getByRole("navigation", { name: "Primary navigation" }).waitFor();
  return { page, sent };
}

const area = (page) => page.getByRole("region", { name: "Team map" });
/** Member cards on the team map, and the open ones among them. */
const members = (page) => area(page).locator("[data-team-id]");
const tabs = (page) => area(page).locator('[data-team-id]:has(button[aria-label="Close terminal"])');

/** The terminal of the selected card, else the first one shown. */
async function shownTerminal(page) {
  const selected = page.locator('[data-team-id][data-selected="true"] .terminal-view');
  return (await selected.count()) > 0 ? selected.first() : page.locator(".terminal-view").first();
}

/** The text rows of the shown terminal. */
async function screen(page) {
  const rows = (await shownTerminal(page)).locator(".xterm-rows");
  if ((await rows.count()) === 0) return "";
  return (await rows.innerText()).replace(/\u00a0/g, " ");
}

/** Opens every closed member card, as the user does after a new start. */
async function openCards(page, count) {
  await until(async () => (await members(page).count()) === count, { what: `${count} member cards` });
  const closed = area(page).getByRole("button", { name: "Open terminal" });
  while ((await closed.count()) > 0) {
    // An opened card shows its member in the context panel; the fit keeps the rest clear of it.
    await area(page).getByRole("button", { name: "Fit to screen" }).click();
    await closed.first().click();
  }
  await until(async () => (await tabs(page).count()) === count, { what: `${count} open cards` });
}

async function screenHas(page, check, what) {
  try {
    return await until(async () => check(await screen(page)), { what, timeout: 15000 });
  } catch (error) {
    await page.screenshot({ path: join(ARTIFACTS, "terminal-failure.png") }).catch(() => {});
    throw new Error(`${error.message}; the screen reads:\n${await screen(page)}`);
  }
}

const PROMPT = /[$#] *$/m;
const lines = (text) => text.split("\n").map((l) => l.trimEnd());

async function type(page, text) {
  await (await shownTerminal(page)).locator(".xterm").click();
  await page.keyboard.type(text);
  await page.keyboard.press("Enter");
}

/** A new shell in the selected worktree, shown and ready for keys. */
async function newShell(page) {
  const before = await tabs(page).count();
  await area(page).getByRole("button", { name: "New terminal", exact: true }).click();
  await until(async () => (await tabs(page).count()) === before + 1, { what: "the new card" });
  await screenHas(page, (s) => PROMPT.test(s), "the prompt");
}

/** A program with the repository registered and its page open on it. */
async function programWithProject(options) {
  const { folders, repo } = await prepare(options);
  const vesk = await start(folders);
  await ok(vesk, "add_repo", { path: repo, folderId: null });
  const app = await openApp(vesk);
  return { folders, repo, vesk, ...app };
}

describe("a terminal in the worktree", () => {
  let ctx;
  before(async () => {
    ctx = await programWithProject();
  });

  test("shows what a command prints", async () => {
    const { page } = ctx;
    await newShell(page);
    await type(page, "echo hi");
    await screenHas(page, (s) => lines(s).includes("hi"), "the output of echo");
    await page.screenshot({ path: join(ARTIFACTS, "terminal.png") });
  });

  test("takes the size of its card, and a smaller card makes it smaller", async () => {
    const { page, sent } = ctx;
    const lastSize = () => sent.filter((f) => f.cmd === "resize_terminal").at(-1)?.args;
    const first = await until(lastSize, { what: "a resize" });
    await type(page, "stty size");
    await screenHas(page, (s) => lines(s).includes(`${first.rows} ${first.cols}`), "stty reporting the sent size");

    // Dragging the card's corner grip up and left shrinks the card and its terminal.
    const grip = (await shownTerminal(page)).locator("xpath=ancestor::*[@data-team-id][1]").locator('[data-grip="corner"]');
    const at = await grip.boundingBox();
    await page.mouse.move(at.x + at.width / 2, at.y + at.height / 2);
    await page.mouse.down();
    await page.mouse.move(at.x - 60, at.y - 40, { steps: 5 });
    await page.mouse.move(at.x - 120, at.y - 80, { steps: 5 });
    await page.mouse.up();
    await until(() => {
      const size = lastSize();
      return size.cols < first.cols && size.rows < first.rows;
    }, { what: "a smaller size" });
    // Letting go fits once more; stty, asked again, reports the size last sent.
    await until(
      async () => {
        const size = lastSize();
        await type(page, "clear; stty size");
        return until(async () => lines(await screen(page)).includes(`${size.rows} ${size.cols}`), { what: "stty", timeout: 2000 }).catch(() => false);
      },
      { what: "stty reporting the new size", timeout: 20000 },
    );
  });

  test("a reload shows the same screen, with no line lost or repeated", async () => {
    const { vesk } = ctx;
    let { page } = ctx;
    await type(page, "clear; for i in $(seq 1 12); do echo n$i; sleep 0.1; done; echo finished");
    await screenHas(page, (s) => lines(s).includes("n3"), "the first lines");
    await page.reload();
    await screenHas(page, (s) => lines(s).includes("finished"), "the end of the loop after the reload");
    const seen = lines(await screen(page));
    for (let i = 1; i <= 12; i++) assert.equal(seen.filter((l) => l === `n${i}`).length, 1, `n${i} once: ${seen.join("|")}`);

    const before = await screen(page);
    page = (await openApp(vesk)).page;
    // A new page has no saved open cards; opening the card shows the same screen.
    await openCards(page, 1);
    await screenHas(page, (s) => s.trimEnd() === before.trimEnd(), "the same screen in a new page");
    ctx.page = page;
  });

  test("asks before closing a running shell, and closes it when confirmed", async () => {
    const { page } = ctx;
    const count = await tabs(page).count();
    const dismiss = async () => {
      await area(page).getByRole("button", { name: "Fit to screen" }).click();
      await tabs(page).last().click({ button: "right", position: { x: 60, y: 12 } });
      await page.getByRole("menuitem", { name: "Dismiss" }).click();
    };
    await dismiss();
    const dialog = page.getByRole("alertdialog", { name: "Close this terminal?" });
    await dialog.getByText("Whatever is running in it will be stopped.").waitFor();
    await dialog.getByRole("button", { name: "Keep it open" }).click();
    assert.equal(await tabs(page).count(), count);
    await dismiss();
    await dialog.getByRole("button", { name: "Close terminal" }).click();
    await until(async () => (await tabs(page).count()) === count - 1, { what: "the terminal to close" });
  });

  test("sleeps when hibernated from its card, and typing wakes it", async () => {
    const { page, vesk } = ctx;
    await newShell(page);
    const id = await (await shownTerminal(page)).getAttribute("data-terminal-id");
    const hibernated = async () => (await ok(vesk, "list_terminals")).find((s) => s.id === id)?.hibernated;
    const card = page.locator(`[data-team-id]:has([data-terminal-id="${id}"])`);
    await card.getByRole("button", { name: /^Hibernate / }).click();
    await card.getByText("Hibernated", { exact: true }).waitFor();
    await until(async () => (await hibernated()) === true, { what: "the session asleep" });
    await type(page, "echo awake");
    await screenHas(page, (s) => lines(s).includes("awake"), "the woken shell's output");
    await until(async () => (await hibernated()) === false, { what: "the session awake" });
    await card.getByRole("button", { name: /^Hibernate / }).waitFor();
  });

  test("the status bar counts the background process's sessions", async () => {
    const { page, vesk } = ctx;
    const status = page.getByRole("contentinfo", { name: "Status bar" }).getByRole("status");
    const text = (n) => `Terminal process: ${n === 1 ? "1 session" : `${n} sessions`}`;
    const now = await ok(vesk, "pty_daemon_status");
    const first = now.state === "idle" ? "Terminal process: starts with the first terminal" : text(now.sessions);
    await status.getByText(first).waitFor({ timeout: 15000 });
    await newShell(page);
    await status.getByText(text(now.sessions + 1)).waitFor({ timeout: 15000 });
    await status.hover();
    await page.getByText(/^Terminals hold about \d+ MB of memory$/).first().waitFor();
  });
});

describe("an agent added on the map", () => {
  test("starts an agent with the line its preset and the settings give", async () => {
    const { folders, repo } = await prepare();
    const config = JSON.parse(await readFile(join(folders.home, "config.json"), "utf8"));
    config.agents = { launchMode: "yolo" };
    await writeFile(join(folders.home, "config.json"), JSON.stringify(config));
    const bin = join(folders.root, "bin");
    await mkdir(bin);
    await writeFile(join(bin, "claude"), '#!/bin/sh\necho "claude started with $*"\nexec cat\n', { mode: 0o755 });
    const vesk = await start(folders, { PATH: `${bin}:${process.env.PATH}` });
    await ok(vesk, "add_repo", { path: repo, folderId: null });
    const { page } = await openApp(vesk);
    await area(page).getByRole("button", { name: "Add member" }).click();
    const dialog = page.getByRole("dialog", { name: "Add a member" });
    await dialog.getByLabel("Role").fill("Builder");
    await dialog.getByLabel("Agent", { exact: true }).selectOption({ label: "Claude Code" });
    await dialog.getByRole("button", { name: "Add", exact: true }).click();
    await screenHas(page, (s) => s.includes("claude started with --dangerously-skip-permissions"), "the agent's first line");
  });
});

describe("the status bar without the background process", () => {
  test("shows no terminal item", async () => {
    const { folders } = await prepare({ daemon: false });
    const vesk = await start(folders);
    const { page } = await openApp(vesk);
    const bar = page.getByRole("contentinfo", { name: "Status bar" });
    await bar.getByText("No language server running").waitFor();
    assert.equal(await bar.getByRole("status").count(), 0);
  });

  test("a terminal inside Vesk cannot hibernate, and the notice leads to the setting", async () => {
    const { page } = await programWithProject({ daemon: false });
    await newShell(page);
    await area(page).getByRole("button", { name: /^Hibernate / }).click();
    const notice = page.locator("[data-sonner-toast]").filter({ hasText: "Could not hibernate the terminal" });
    await notice.getByText("Turn on “Run terminals in a separate process (experimental)” in Settings › Terminal › Behavior", { exact: false }).waitFor();
    // The notice waits for a person who reaches its button by the keyboard, however slowly.
    await new Promise((done) => setTimeout(done, 6000));
    await notice.getByRole("button", { name: "Open setting" }).focus();
    await page.keyboard.press("Enter");
    const setting = page.getByRole("switch", { name: "Run terminals in a separate process (experimental)" });
    await until(async () => setting.evaluate((element) => element === document.activeElement), { what: "the setting in focus" });
    assert.equal(await setting.getAttribute("aria-checked"), "false");
  });
});

describe("restarts", () => {
  test("after kill -9 a new start brings the tab back with its screen", async () => {
    const { folders, vesk, page } = await programWithProject();
    await newShell(page);
    await type(page, "echo before-the-crash");
    await screenHas(page, (s) => lines(s).includes("before-the-crash"), "the output");
    vesk.proc.kill("SIGKILL");
    await vesk.exited;
    // A killed program leaves its address behind; the next start writes its own.
    await rm(vesk.uiPath, { force: true });

    const again = await start(folders);
    const { page: fresh } = await openApp(again);
    await openCards(fresh, 1);
    await screenHas(fresh, (s) => lines(s).includes("before-the-crash"), "the screen after the restart");
    await type(fresh, "echo still-alive");
    await screenHas(fresh, (s) => lines(s).includes("still-alive"), "the same shell answering");
  });

  test("a plain shell that ended with a killed program starts again as a new shell in its worktree", async () => {
    const { folders, vesk, page } = await programWithProject({ daemon: false });
    await newShell(page);
    vesk.proc.kill("SIGKILL");
    await vesk.exited;
    await rm(vesk.uiPath, { force: true });

    const again = await start(folders);
    const { page: fresh } = await openApp(again);
    await until(async () => (await members(fresh).count()) === 1, { what: "the shell's card" });
    await area(fresh).getByRole("button", { name: "Fit to screen" }).click();
    await area(fresh).getByRole("button", { name: "Open terminal" }).click();
    await fresh.getByText("This shell ended when Vesk stopped.").waitFor();
    await fresh.getByText("It starts in the same worktree.").waitFor();
    await fresh.getByRole("button", { name: "Start a new shell" }).click();
    await screenHas(fresh, (s) => PROMPT.test(s), "the new shell's prompt");
    await type(fresh, "pwd");
    const [shell] = await ok(again, "list_terminals");
    await screenHas(fresh, (s) => lines(s).includes(shell.worktreePath), "the shell in the same worktree");
    assert.equal(await members(fresh).count(), 1, "the same member holds the new shell");
  });

  test("an agent open when the program ended offers to restore it, and restoring resumes it", async () => {
    const { folders, repo } = await prepare({ daemon: false });
    const bin = join(folders.root, "bin");
    await mkdir(bin);
    await writeFile(join(bin, "claude"), '#!/bin/sh\necho "resumed with $*"\nexec cat\n', { mode: 0o755 });
    const env = { PATH: `${bin}:${process.env.PATH}` };
    const vesk = await start(folders, env);
    await ok(vesk, "add_repo", { path: repo, folderId: null });
    const { page } = await openApp(vesk);
    await newShell(page);
    // The agent's conversation id, as its hook events record it.
    const [session] = await ok(vesk, "list_terminals");
    const database = execFileSync("find", [folders.data, "-name", "app.db"], { encoding: "utf8" }).trim();
    execFileSync("sqlite3", ["-cmd", ".timeout 5000", database, `UPDATE terminal_sessions SET harness = 'claude', resume_id = 'conversation-7' WHERE id = '${session.id}'`]);
    await vesk.stop();

    const again = await start(folders, env);
    const { page: fresh } = await openApp(again);
    await openCards(fresh, 1);
    await fresh.getByText("This terminal was open when the app closed.").waitFor({ timeout: 15000 });
    await fresh.getByText("Restoring starts it again in its worktree. An agent picks up its conversation.").waitFor();
    await fresh.getByRole("button", { name: "Restore" }).click();
    await screenHas(fresh, (s) => s.includes("resumed with --resume conversation-7"), "the agent resumed");
  });
});

describe("closing the window with terminals in the background process", () => {
  let display;
  before(async () => {
    display = await startTestDisplay(await freshFolders());
  });
  after(() => display?.stop());

  /** A windowed program with two daemon shells; closing its window asks, and the page answers. */
  async function closeWithTwoSessions(answer) {
    const { folders, repo } = await prepare();
    const vesk = await start(folders, display.windowEnv());
    await ok(vesk, "add_repo", { path: repo, folderId: null });
    for (let i = 0; i < 2; i++) await ok(vesk, "create_terminal", { worktreePath: repo, command: null, cols: 80, rows: 24, memberId: null });
    // A page of the main window: it receives the window's close request like the window's own page.
    const { page } = await openApp(vesk);
    const id = await until(() => display.xdotool("search", "--name", "^Vesk$").catch(() => ""), { what: "the Vesk window" });
    await until(async () => (await members(page).count()) === 2, { what: "both member cards" });
    // The window's page is up once its frame is drawn; only then does it hear the close request.
    await until(() => readScreen(display.framebuffer).then((shot) => countColour(shot, LOGO_ORANGE) > 200), { what: "the frame in the window", timeout: 60000, interval: 500 });
    await until(async () => (await display.xdotool("getactivewindow").catch(() => "")) === id, { what: "the window to be focused" });
    const dialog = page.getByRole("alertdialog", { name: "Close Vesk?" });
    const question = dialog.getByText("2 terminals are still running in the background.");
    // On a loaded machine the key can reach the window before it listens: press it again until
    // the page asks.
    await until(async () => {
      await display.xdotool("key", "alt+F4");
      return question.waitFor({ timeout: 5000 }).then(() => true, () => false);
    }, { what: "the close question", timeout: 60000, interval: 500 });
    assert.equal(vesk.proc.exitCode, null, "the window stays while the dialog asks");
    await dialog.getByRole("button", { name: answer }).click();
    const { code } = await vesk.exited;
    assert.equal(code, 0);
    return { folders, repo };
  }

  test("Keep them running keeps both sessions across the restart", async () => {
    const { folders } = await closeWithTwoSessions("Keep them running");
    const again = await start(folders);
    const sessions = await ok(again, "list_terminals");
    assert.deepEqual(sessions.map((s) => s.running), [true, true]);
    const { page } = await openApp(again);
    await openCards(page, 2);
    await type(page, "echo kept");
    await screenHas(page, (s) => lines(s).includes("kept"), "a kept shell answering");
  });

  test("End them ends both sessions", async () => {
    const { folders } = await closeWithTwoSessions("End them");
    const again = await start(folders);
    const sessions = await ok(again, "list_terminals");
    assert.equal(sessions.filter((s) => s.running).length, 0);
    assert.equal((await ok(again, "pty_daemon_status")).sessions, 0);
  });
});
