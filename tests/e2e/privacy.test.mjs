// What the program creates is the user's alone: the modes of every folder and file on a fresh
// home, and another user who reads nothing under the home or the data folder while the window runs.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { chmod, chown, lstat, mkdir, mkdtemp, readdir, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, relative } from "node:path";
import { promisify } from "node:util";
import { test } from "node:test";
import { removeFolder, startVesk, until, VESK_IDE, veskEnv } from "./lib/vesk.mjs";
import { countColour, readScreen, startTestDisplay } from "./lib/xvfb.mjs";

const LOGO_ORANGE = [0xf0, 0x97, 0x4b];

const run = promisify(execFile);

/** A root open to everyone (0755), as /tmp or a shared home's parent is, with the given folders. */
async function openRoot(existing) {
  const root = await mkdtemp(join(tmpdir(), "vesk-privacy-"));
  await chmod(root, 0o755);
  const folders = { root, home: join(root, "home"), data: join(root, "data"), run: join(root, "run") };
  for (const name of existing) {
    await mkdir(folders[name]);
    await chmod(folders[name], 0o755);
  }
  await mkdir(folders.run, { mode: 0o700 });
  return folders;
}

/** Every path below `folder` with its type and permission bits, relative to `root`. */
async function modes(root, folder, table = {}) {
  const info = await lstat(folder);
  const kind = info.isDirectory() ? "folder" : info.isSocket() ? "socket" : info.isFile() ? "file" : "other";
  table[relative(root, folder)] = `${kind} ${(info.mode & 0o7777).toString(8).padStart(4, "0")}`;
  if (info.isDirectory()) for (const name of await readdir(folder)) await modes(root, join(folder, name), table);
  return table;
}

test("a fresh home: every folder the program creates is 0700 and every file 0600", async (t) => {
  const folders = await openRoot([]);
  // What the test started ends, last started first, before its folder goes.
  const ending = [];
  t.after(async () => {
    for (const end of ending.reverse()) await end();
    await removeFolder(folders.root);
  });
  const vesk = await startVesk({ folders });
  ending.push(() => vesk.stop());
  // The terminal daemon in the folder the desktop program gives it.
  const daemonFolder = join(folders.home, "daemon", "pty-v1");
  const daemon = spawn(VESK_IDE, ["--pty-daemon", daemonFolder], { env: veskEnv(folders), stdio: "ignore" });
  ending.push(async () => daemon.kill());
  await until(() => existsSync(join(daemonFolder, "address")), { what: "the daemon's address" });

  await until(() => existsSync(join(daemonFolder, "terminal-history.db")), { what: "the daemon's history" });

  const running = await modes(folders.root, folders.root);
  for (const [path, mode] of Object.entries(running)) t.diagnostic(`${mode}  ${path || "."}`);
  const socket = Object.keys(running).find((p) => p.startsWith("run/vesk/") && p.endsWith(".sock"));
  const expected = {
    "": "folder 0755",
    home: "folder 0700",
    "home/home.lock": "file 0600",
    "home/logs": "folder 0700",
    "home/logs/vesk.log": "file 0600",
    "home/ui.json": "file 0600",
    "home/codex-endpoints": "folder 0700",
    "home/hub.json": "file 0600",
    "home/daemon": "folder 0700",
    "home/daemon/pty-v1": "folder 0700",
    "home/daemon/pty-v1/daemon.lock": "file 0600",
    "home/daemon/pty-v1/token": "file 0600",
    "home/daemon/pty-v1/version": "file 0600",
    "home/daemon/pty-v1/address": "file 0600",
    "home/daemon/pty-v1/terminal-history.db": "file 0600",
    data: "folder 0700",
    "data/dev.vesk.ide": "folder 0700",
    "data/dev.vesk.ide/instance.lock": "file 0600",
    "data/dev.vesk.ide/app.db": "file 0600",
    // The sealer's key, made at the first start.
    "data/dev.vesk.ide/secret.key": "file 0600",
    run: "folder 0700",
    "run/vesk": "folder 0700",
  };
  for (const [path, mode] of Object.entries(expected)) assert.equal(running[path], mode, path || ".");
  // The database's write-ahead log, there while a connection is open.
  const journal = ["data/dev.vesk.ide/app.db-wal", "data/dev.vesk.ide/app.db-shm"];
  for (const path of journal) if (path in running) assert.equal(running[path], "file 0600", path);
  // The bots' trigger runner, which takes its lease and opens its store as it starts.
  const triggers = { "home/bots": "folder 0700", "home/bots/bot-trigger-runner.lock": "file 0600" };
  for (const name of ["", "-wal", "-shm"]) triggers[`home/bots/bot-triggers.sqlite${name}`] = "file 0600";
  for (const [path, mode] of Object.entries(triggers)) if (path in running) assert.equal(running[path], mode, path);
  assert.ok(socket, "the instance socket");
  // Whatever else is there (sockets, a database's passing journal) is no more open.
  for (const [path, mode] of Object.entries(running)) {
    if (path === "") continue;
    assert.match(mode, /^(folder 0700|file 0600|socket 0[0-7]00)$/, path);
  }
  assert.deepEqual(
    Object.keys(running).filter(
      (p) => !(p in expected) && !(p in triggers) && !journal.includes(p) && p !== socket && !p.startsWith("home/daemon/pty-v1/"),
    ),
    [],
    "nothing else in the home or the data folder",
  );

  // After a clean stop, what stays keeps its modes.
  assert.equal((await vesk.stop()).code, 0);
  const stopped = await modes(folders.root, folders.root);
  for (const [path, mode] of Object.entries(stopped)) if (path !== "") assert.equal(mode, running[path], path);
  assert.equal(stopped["home/ui.json"], undefined);
});

test("another user reads nothing under the home or the data folder while the window runs", async (t) => {
  if (process.getuid() !== 0) return t.skip("needs root to act as another user");
  const folders = await openRoot(["home", "data"]);
  // What the test started ends, last started first, before its folder goes.
  const ending = [];
  t.after(async () => {
    for (const end of ending.reverse()) await end();
    await removeFolder(folders.root);
  });
  const display = await startTestDisplay(folders);
  ending.push(() => display.stop());
  const vesk = await startVesk({ folders, env: display.windowEnv() });
  ending.push(() => vesk.stop());
  await until(() => display.xdotool("search", "--name", "^Vesk$").catch(() => ""), { what: "the Vesk window" });
  // The frame is drawn once the page has read the settings over the bridge: its logo is orange.
  await until(async () => countColour(await readScreen(display.framebuffer), LOGO_ORANGE) > 200, {
    what: "the frame in the window",
    timeout: 60000,
    interval: 500,
  });
  const webData = join(folders.data, "dev.vesk.ide", "webview");
  const web = await modes(folders.root, webData);
  for (const [path, mode] of Object.entries(web)) t.diagnostic(`${mode}  ${path}`);
  assert.equal(web[relative(folders.root, webData)], "folder 0700");
  assert.ok(Object.keys(web).length > 1, "WebKit keeps its data in the program's folder");

  // As nobody: list every folder and read every file that can be reached.
  const probe = `
    const fs = require("node:fs"), path = require("node:path");
    const got = [];
    const walk = (p, top) => {
      let info; try { info = fs.lstatSync(p); } catch { return; }
      if (info.isDirectory()) {
        let names; try { names = fs.readdirSync(p); } catch { return; }
        if (!top) got.push("listed " + p);
        for (const n of names) walk(path.join(p, n), false);
      } else if (info.isFile()) {
        try { fs.readFileSync(p); got.push("read " + p); } catch {}
      }
    };
    for (const top of process.argv.slice(1)) walk(top, true);
    process.stdout.write(JSON.stringify(got));`;
  const { stdout } = await run("setpriv", ["--reuid=65534", "--regid=65534", "--clear-groups", process.execPath, "-e", probe, folders.home, folders.data]);
  assert.deepEqual(JSON.parse(stdout), []);
  // Their own modes stay: the program changes no folder it did not create.
  for (const folder of [folders.home, folders.data]) assert.equal((await lstat(folder)).mode & 0o7777, 0o755, folder);
});

test("a runtime folder that another user made first: the program keeps its home, a second start stops", async (t) => {
  if (process.getuid() !== 0) return t.skip("needs root to act as another user");
  let uid = 40000 + (process.pid % 20000);
  while (existsSync(`/tmp/vesk-${uid}`)) uid += 1;
  // Without XDG_RUNTIME_DIR the instance sockets go to /tmp/vesk-<uid>, which root made first.
  const squatted = `/tmp/vesk-${uid}`;
  await mkdir(squatted, { mode: 0o755 });
  t.after(() => rm(squatted, { recursive: true, force: true }));
  const folders = await openRoot([]);
  // What the test started ends, last started first, before its folder goes.
  const ending = [];
  t.after(async () => {
    for (const end of ending.reverse()) await end();
    await removeFolder(folders.root);
  });
  await chown(folders.root, uid, uid);
  const asUser = [`--reuid=${uid}`, `--regid=${uid}`, "--clear-groups", VESK_IDE];
  const env = { VESK_HEADLESS: "1", XDG_RUNTIME_DIR: undefined, HOME: folders.root };
  const vesk = await startVesk({ folders, env, program: "setpriv", args: asUser });
  ending.push(() => vesk.stop());
  await until(() => vesk.output.stderr.includes(squatted), { what: "the notice about the folder" });
  assert.match(vesk.output.stderr, /XDG_RUNTIME_DIR/);

  // On the same home, with its data folder or another one: refused at once, the folder named.
  for (const data of [folders.data, join(folders.root, "other-data")]) {
    const second = await run("setpriv", asUser, { env: veskEnv({ ...folders, data }, env), timeout: 20000 }).then(
      () => ({ code: 0, stderr: "" }),
      (error) => error,
    );
    assert.equal(second.code, 1, `${data}: ${second.stderr}`);
    assert.ok(second.stderr.includes(squatted), second.stderr);
    assert.ok(second.stderr.includes(folders.home), second.stderr);
    assert.match(second.stderr, /XDG_RUNTIME_DIR/);
    assert.doesNotMatch(second.stderr, /\.;/);
  }
  assert.equal(vesk.proc.exitCode, null, "the first program runs on");
  assert.equal(JSON.parse(await readFile(vesk.uiPath, "utf8")).token, vesk.token, "its ui.json stays");
});
