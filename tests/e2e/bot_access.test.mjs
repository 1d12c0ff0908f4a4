// A bot's project grant taken back over the real bridge: the grant planted in its folder leaves
// `bot.json`, and the bot leaves the project's team with the member below it.
import assert from "node:assert/strict";
import { mkdir, readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { chromium } from "playwright-core";
import { freshFolders, installCallSocket, startVesk } from "./lib/vesk.mjs";
import { repositoryWithRemote } from "./lib/git.mjs";

const CHROMIUM = process.env.CHROMIUM ?? "/usr/bin/chromium";

let vesk;
let browser;
let page;
let work;
let botFolder;

const call = (cmd, args) => page.evaluate(([c, a]) => window.__veskCall(c, a), [cmd, args]);
async function ok(cmd, args) {
  const answer = await call(cmd, args);
  assert.equal(answer.ok, true, `${cmd}: ${JSON.stringify(answer.error)}`);
  return answer.data;
}

before(async () => {
  const folders = await freshFolders();
  work = join(folders.root, "work");
  repositoryWithRemote(join(folders.root, "remote.git"), work);
  botFolder = join(folders.home, "bots", "ana");
  vesk = await startVesk({ folders });
  browser = await chromium.launch({ executablePath: CHROMIUM, args: ["--no-sandbox"] });
  page = await browser.newPage();
  await page.goto(`${vesk.address}/`);
  await installCallSocket(page, vesk.token, "main");
});

after(async () => {
  await browser?.close();
  if (vesk) await vesk.dispose();
});

describe("a bot's project grant", () => {
  test("is revoked with the bot's place in the project's team", async () => {
    const repo = await ok("add_repo", { path: work, folderId: null });
    await mkdir(botFolder, { recursive: true, mode: 0o700 });
    const planted = [{ id: repo.id, name: "work" }, { id: "elsewhere", name: "Elsewhere" }];
    await writeFile(join(botFolder, "bot.json"), JSON.stringify({ name: "Ana", projects: planted }), { mode: 0o600 });
    assert.deepEqual(await ok("bots_grants", { id: "ana" }), planted);

    const bot = await ok("team_add_member", { member: { kind: "bot", botId: "ana", role: "Ana", worktree: work } });
    await ok("team_add_member", {
      member: { kind: "agent", role: "Coder", parentId: bot.id, orchestrator: false, task: "", acceptance: "", dependsOn: [], worktree: work },
    });
    const before = (await ok("team_snapshot")).members.map((m) => m.role).sort();
    assert.deepEqual(before, ["Ana", "Coder"]);
    assert.deepEqual(await ok("bots_workers", { id: "ana" }), []);

    assert.deepEqual(await ok("bots_revoke_access", { id: "ana", repoId: repo.id }), [planted[1]]);
    const stored = JSON.parse(await readFile(join(botFolder, "bot.json"), "utf8"));
    assert.deepEqual(stored.projects, [planted[1]]);
    assert.equal(stored.name, "Ana");
    assert.deepEqual((await ok("team_snapshot")).members, []);
    assert.deepEqual(await ok("bots_grants", { id: "ana" }), [planted[1]]);

    const unknown = await call("bots_revoke_access", { id: "bo", repoId: repo.id });
    assert.deepEqual(unknown.error, { kind: "invalidBot", message: "there is no bot with that id" });
    const refused = await call("bots_work", { bot: "ana", origin: "bot:bo:t1" });
    assert.deepEqual(refused.error, { kind: "changeRefused", message: "Unknown bot work origin" });
    assert.deepEqual(await ok("bots_work", { bot: "ana", origin: null }), []);
  });
});
