// Starts the real vesk_ide with temporary VESK_HOME and XDG_DATA_HOME and reads its ui.json.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { chmod, copyFile, mkdir, mkdtemp, readdir, readFile, readlink, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

export const VESK_IDE = resolve(process.env.VESK_IDE ?? join(import.meta.dirname, "../../../build/desktop/vesk_ide"));
export const ARTIFACTS = join(import.meta.dirname, "..", "artifacts");

export async function until(check, { timeout = 20000, interval = 100, what = "a condition" } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, interval));
  }
}

/** Whether a process other than this one has its working folder or an open file under `folder`. */
async function inUse(folder) {
  const inside = (target) => target === folder || target.startsWith(`${folder}/`);
  for (const pid of await readdir("/proc").catch(() => [])) {
    if (!/^\d+$/.test(pid) || Number(pid) === process.pid) continue;
    const links = [`/proc/${pid}/cwd`];
    for (const fd of await readdir(`/proc/${pid}/fd`).catch(() => [])) links.push(`/proc/${pid}/fd/${fd}`);
    for (const link of links) {
      if (inside(await readlink(link).catch(() => ""))) return true;
    }
  }
  return false;
}

/** Removes a test's folder once the program and whatever it started have let go of it: a child
 * still ending (the browser engine, a terminal daemon, the display) writes in it while it goes. */
export async function removeFolder(folder) {
  await until(async () => !(await inUse(folder)), { timeout: 15000, interval: 100, what: `the end of what uses ${folder}` }).catch(() => {});
  await rm(folder, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}

/** A fresh set of folders: home, application data and a private runtime folder. */
export async function freshFolders() {
  const root = await mkdtemp(join(tmpdir(), "vesk-e2e-"));
  const folders = { root, home: join(root, "home"), data: join(root, "data"), run: join(root, "run") };
  for (const dir of [folders.home, folders.data, folders.run]) await mkdir(dir, { recursive: true });
  await chmod(folders.run, 0o700);
  return folders;
}

export function veskEnv(folders, extra = {}) {
  const env = { ...process.env, VESK_HOME: folders.home, XDG_DATA_HOME: folders.data, XDG_RUNTIME_DIR: folders.run, ...extra };
  for (const [key, value] of Object.entries(env)) if (value === undefined) delete env[key];
  return env;
}

/** Runs vesk_ide (or `program` with `args`: another copy of it, or one that runs it); resolves
 * once ui.json is written. */
export async function startVesk({ folders, env = { VESK_HEADLESS: "1" }, program = VESK_IDE, args = [] } = {}) {
  folders ??= await freshFolders();
  const output = { stdout: "", stderr: "" };
  const proc = spawn(program, args, { env: veskEnv(folders, env), stdio: ["ignore", "pipe", "pipe"] });
  proc.stdout.on("data", (d) => (output.stdout += d));
  proc.stderr.on("data", (d) => (output.stderr += d));
  const exited = new Promise((r) => proc.on("exit", (code, signal) => r({ code, signal })));
  const uiPath = join(folders.home, "ui.json");
  const ui = await until(
    async () => {
      if (proc.exitCode !== null) throw new Error(`vesk_ide ended early (${proc.exitCode}): ${output.stderr}`);
      if (!existsSync(uiPath)) return null;
      try {
        return JSON.parse(await readFile(uiPath, "utf8"));
      } catch {
        return null;
      }
    },
    { what: "ui.json", timeout: 30000 },
  );
  return {
    ...ui,
    folders,
    proc,
    output,
    exited,
    uiPath,
    configPath: join(folders.home, "config.json"),
    port: Number(new URL(ui.address).port),
    async stop() {
      if (proc.exitCode === null) proc.kill("SIGTERM");
      return exited;
    },
    async dispose() {
      await this.stop();
      await removeFolder(folders.root);
    },
  };
}

/** Makes a bot with `vesk_ide bot create` in a shell, as a person would before opening Vesk;
 * answers its id. */
export function botFromShell(folders, name, { instructions = `You are ${name}.\n`, env = { HOME: folders.home } } = {}) {
  const created = spawnSync(VESK_IDE, ["bot", "create", "--name", name, "--instructions", "-"], {
    env: veskEnv(folders, env),
    input: instructions,
    encoding: "utf8",
  });
  assert.equal(created.status, 0, created.stderr);
  return JSON.parse(created.stdout).id;
}

/** Opens a bridge socket of its own in `page` and installs `window.__veskCall(cmd, args)`, which
 * answers each call's whole answer frame. */
export async function installCallSocket(page, token, windowLabel) {
  await page.evaluate(
    async ([token, windowLabel]) => {
      const socket = new WebSocket(`ws://${location.host}/ipc?window=${windowLabel}`, ["vesk.v1", `vesk-token.${token}`]);
      await new Promise((resolve, reject) => {
        socket.onopen = resolve;
        socket.onerror = reject;
      });
      const waiting = new Map();
      let next = 1;
      socket.onmessage = (message) => {
        const frame = JSON.parse(message.data);
        if (waiting.has(frame.id)) {
          waiting.get(frame.id)(frame);
          waiting.delete(frame.id);
        }
      };
      window.__veskCall = (cmd, args) =>
        new Promise((resolve) => {
          const id = next++;
          waiting.set(id, resolve);
          socket.send(JSON.stringify({ id, cmd, args }));
        });
    },
    [token, windowLabel],
  );
}

/** The browser engine as an install leaves it in the home: the built host and its engine.json. */
export async function installBrowserEngine(folders) {
  const host = process.env.VESK_BROWSER_HOST ?? resolve(VESK_IDE, "../../browser_host/vesk-browser-host");
  const engine = join(folders.home, "engine", "current");
  await mkdir(engine, { recursive: true });
  await copyFile(host, join(engine, "vesk-browser-host"));
  await writeFile(join(engine, "engine.json"), JSON.stringify({ version: "1", protocol: 3 }));
}
