// Restored terminals against tmux: the same keys in a Vesk terminal (the real vesk_ide, its
// terminal daemon, bash and vim) and in tmux, the screens compared row by row after re-attaching,
// after kill -9 and a new start, at another size, and with wide characters.
import assert from "node:assert/strict";
import { mkdir, rm, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { launchChromium } from "./lib/chromium.mjs";
import { ARTIFACTS, freshFolders, startVesk, until, veskEnv } from "./lib/vesk.mjs";
import { repositoryWithOneCommit } from "./lib/git.mjs";
import { attachView, openBridge } from "./lib/headless-view.mjs";
import { screenDifference, startTmux } from "./lib/tmux.mjs";

const SHELL_ENV = { VESK_HEADLESS: "1", SHELL: "/bin/bash" };
const VIM = "vim -u NONE -i NONE -N -n notes.txt";
// A file taller than every screen below, with wide characters on some lines.
const NOTES = Array.from({ length: 60 }, (_, i) => (i % 7 === 3 ? `${i + 1} 😀 emoji 中文字符 wide 🎉` : `${i + 1} line ${"x".repeat(i % 50)}`)).join("\n");

const cleanups = [];
after(async () => {
  for (const cleanup of cleanups.reverse()) await cleanup().catch(() => {});
});

/** Folders with a repository holding notes.txt, the daemon on, bash as the shell. */
async function prepare() {
  const folders = await freshFolders();
  const repo = join(folders.root, "project");
  repositoryWithOneCommit(repo);
  await writeFile(join(repo, "notes.txt"), `${NOTES}\n`);
  const config = { terminal: { ptyDaemon: true, confirmClose: false, shell: "/bin/bash" } };
  await writeFile(join(folders.home, "config.json"), JSON.stringify(config));
  cleanups.push(() => rm(folders.root, { recursive: true, force: true }));
  return { folders, repo };
}

async function start(folders) {
  const vesk = await startVesk({ folders, env: { ...SHELL_ENV, HOME: folders.home } });
  cleanups.push(() => vesk.stop());
  return vesk;
}

/** tmux running bash in the same folder, with the same home, at `cols` x `rows`. */
function reference(folders, repo, cols, rows) {
  const tmux = startTmux({ cols, rows, cwd: repo, env: veskEnv(folders, { HOME: folders.home }), socketFolder: folders.run });
  cleanups.push(async () => tmux.stop());
  return tmux;
}

/** Waits until `read()` gives tmux's screen; the differing rows otherwise. */
async function sameAsTmux(read, tmux, what) {
  let last = [];
  try {
    await until(
      async () => {
        last = screenDifference(await read(), tmux.screen());
        return last.length === 0;
      },
      { what, timeout: 10000 },
    );
  } catch (error) {
    throw new Error(`${error.message}: ${last.length} rows differ\n${last.join("\n")}`);
  }
}

/** Both terminals get the same text, then Enter. */
function typeBoth(view, tmux, text) {
  void view.type(`${text}\r`);
  tmux.type(text, { enter: true });
}

describe("a restored terminal shows what tmux shows", () => {
  let folders, repo, vesk, bridge;
  before(async () => {
    ({ folders, repo } = await prepare());
    vesk = await start(folders);
    bridge = await openBridge(vesk);
    cleanups.push(async () => bridge.close());
    await bridge.call("add_repo", { path: repo, folderId: null });
  });

  const newSession = async (cols, rows) => {
    const { id } = await bridge.call("create_terminal", { worktreePath: repo, command: null, cols, rows, memberId: null });
    return id;
  };

  test("a line of emoji and CJK takes two columns a character", async () => {
    const id = await newSession(100, 30);
    const view = await attachView(bridge, id, 100, 30);
    const tmux = reference(folders, repo, 100, 30);
    await sameAsTmux(view.screen, tmux, "the prompt");
    typeBoth(view, tmux, `echo ${"😀".repeat(55)} 中文字符 ${"界".repeat(30)} end`);
    await sameAsTmux(view.screen, tmux, "the wide line");
    typeBoth(view, tmux, VIM);
    await sameAsTmux(view.screen, tmux, "vim with wide characters");
  });

  test("vim at 100x30, re-attached at 120x40 twice", async () => {
    const id = await newSession(100, 30);
    const view = await attachView(bridge, id, 100, 30);
    const tmux = reference(folders, repo, 100, 30);
    await sameAsTmux(view.screen, tmux, "the prompt");
    typeBoth(view, tmux, VIM);
    await sameAsTmux(view.screen, tmux, "vim at 100x30");
    const wider = await attachView(bridge, id, 120, 40);
    tmux.resize(120, 40);
    await sameAsTmux(wider.screen, tmux, "vim re-attached at 120x40");
    // The replay now holds vim's screens at both sizes.
    const again = await attachView(bridge, id, 120, 40);
    await sameAsTmux(again.screen, tmux, "vim re-attached at 120x40 once more");
  });

  test("vim at 100x30 after kill -9 and a new start", async () => {
    const id = await newSession(100, 30);
    const view = await attachView(bridge, id, 100, 30);
    const tmux = reference(folders, repo, 100, 30);
    await sameAsTmux(view.screen, tmux, "the prompt");
    typeBoth(view, tmux, VIM);
    view.type("30G");
    tmux.type("30G");
    await sameAsTmux(view.screen, tmux, "vim before the crash");
    bridge.close();
    vesk.proc.kill("SIGKILL");
    await vesk.exited;
    await rm(vesk.uiPath, { force: true });

    vesk = await start(folders);
    bridge = await openBridge(vesk);
    cleanups.push(async () => bridge.close());
    const restored = await attachView(bridge, id, 100, 30);
    assert.deepEqual([restored.snapshot.cols, restored.snapshot.rows], [100, 30], "the snapshot's size is the terminal's");
    await sameAsTmux(restored.screen, tmux, "vim after the new start");
    // Keys still reach vim, and both draw the same.
    void restored.type("5G");
    tmux.type("5G");
    await sameAsTmux(restored.screen, tmux, "vim answering keys after the new start");
  });
});

describe("the page shows a restored vim as tmux does", () => {
  let browser;
  before(async () => {
    // Without WebGL the emulator draws its rows as text, which the test reads.
    browser = await launchChromium();
    await mkdir(ARTIFACTS, { recursive: true });
  });
  after(() => browser?.close());

  /** The app page; records the commands it sends. */
  async function openApp(vesk) {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    const sent = [];
    page.on("websocket", (ws) => ws.on("framesent", (f) => typeof f.payload === "string" && sent.push(JSON.parse(f.payload))));
    await page.goto(`${vesk.address}/#token=${vesk.token}`);
    await page.getByRole("navigation", { name: "Primary navigation" }).waitFor();
    return { page, sent };
  }
  const map = (page) => page.getByRole("region", { name: "Team map" });
  const terminal = (page) => page.locator(".terminal-view").first();
  /** The rows the page's emulator shows. */
  async function pageScreen(page) {
    const rows = terminal(page).locator(".xterm-rows > div");
    return (await rows.allInnerTexts()).map((row) => row.replace(/\u00a0/g, " ").trimEnd());
  }
  async function typeInPage(page, text, { enter = true } = {}) {
    await terminal(page).locator(".xterm").click();
    if (text) await page.keyboard.type(text);
    if (enter) await page.keyboard.press("Enter");
  }
  const lastSize = (sent) => sent.filter((f) => f.cmd === "resize_terminal").at(-1)?.args;

  let folders, repo, vesk, page, sent, tmux;

  test("vim after kill -9 and a new start, wide characters included", async () => {
    ({ folders, repo } = await prepare());
    vesk = await start(folders);
    const bridge = await openBridge(vesk);
    await bridge.call("add_repo", { path: repo, folderId: null });
    bridge.close();
    ({ page, sent } = await openApp(vesk));
    await map(page).getByRole("button", { name: "New terminal", exact: true }).click();
    const { cols, rows } = await until(() => lastSize(sent), { what: "the terminal's size" });
    tmux = reference(folders, repo, cols, rows);
    await sameAsTmux(() => pageScreen(page), tmux, "the prompt");
    await typeInPage(page, VIM);
    tmux.type(VIM, { enter: true });
    await sameAsTmux(() => pageScreen(page), tmux, "vim with the file");
    // Ctrl-L clears vim's file message, which its redraw after the new start clears too.
    await typeInPage(page, "30G", { enter: false });
    await page.keyboard.press("Control+l");
    tmux.type("30G");
    tmux.keys("C-l");
    await sameAsTmux(() => pageScreen(page), tmux, "vim before the crash");

    vesk.proc.kill("SIGKILL");
    await vesk.exited;
    await rm(vesk.uiPath, { force: true });
    await page.close();
    vesk = await start(folders);
    ({ page, sent } = await openApp(vesk));
    await map(page).getByRole("button", { name: "Open terminal" }).first().click();
    await sameAsTmux(() => pageScreen(page), tmux, "vim after the new start");
    assert.deepEqual(lastSize(sent), { id: lastSize(sent).id, cols, rows }, "the same size as before");
  });

  test("re-attaching after vim types nothing into bash", async () => {
    await typeInPage(page, ":q");
    tmux.type(":q", { enter: true });
    await sameAsTmux(() => pageScreen(page), tmux, "bash after vim");
    await page.reload();
    // The reloaded page keeps its open card, or offers to open it.
    const open = map(page).getByRole("button", { name: "Open terminal" });
    await until(async () => (await terminal(page).count()) > 0 || (await open.count()) > 0, { what: "the card" });
    if ((await terminal(page).count()) === 0) await open.first().click();
    await sameAsTmux(() => pageScreen(page), tmux, "bash after the reload");
    await typeInPage(page, "");
    tmux.keys("Enter");
    await sameAsTmux(() => pageScreen(page), tmux, "a new prompt, nothing typed before it");
  });
});
