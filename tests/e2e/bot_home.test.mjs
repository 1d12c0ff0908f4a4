// A bot's home documents over the real bridge: a bot made by `vesk_ide bot create` in a shell, its
// files changed on disk behind the program's back, and links planted in its folder.
import assert from "node:assert/strict";
import { mkdir, readFile, rm, symlink, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { chromium } from "playwright-core";
import { botFromShell, freshFolders, installCallSocket, startVesk } from "./lib/vesk.mjs";

const CHROMIUM = process.env.CHROMIUM ?? "/usr/bin/chromium";

let vesk;
let browser;
let page;
let bot;
let folder;
let outside;

const call = (cmd, args) => page.evaluate(([c, a]) => window.__veskCall(c, a), [cmd, args]);
async function ok(cmd, args) {
  const answer = await call(cmd, args);
  assert.equal(answer.ok, true, `${cmd}: ${JSON.stringify(answer.error)}`);
  return answer.data;
}
async function refused(cmd, args) {
  const answer = await call(cmd, args);
  assert.equal(answer.ok, false, `${cmd} answered ${JSON.stringify(answer.data)}`);
  return answer.error;
}
const memory = { kind: "memory" };

before(async () => {
  const folders = await freshFolders();
  bot = botFromShell(folders, "Ana", { instructions: "Be kind.", env: {} });
  folder = join(folders.home, "bots", bot);
  outside = join(folders.root, "outside.md");
  await writeFile(outside, "outside");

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

describe("a bot's home documents", () => {
  test("are saved by revision, and an outside write is a conflict", async () => {
    assert.deepEqual(await ok("bots_home_read", { id: bot, file: memory }), { text: "", revision: "missing" });
    const first = await ok("bots_home_save", { id: bot, file: memory, expected: "missing", text: "- likes tea" });
    assert.equal(await readFile(join(folder, "MEMORY.md"), "utf8"), "- likes tea");
    assert.deepEqual(await refused("bots_home_save", { id: bot, file: memory, expected: "missing", text: "x" }), { kind: "conflict" });

    await writeFile(join(folder, "MEMORY.md"), "- likes water");
    assert.deepEqual(await refused("bots_home_save", { id: bot, file: memory, expected: first.revision, text: "- likes coffee" }), {
      kind: "conflict",
    });
    const latest = await ok("bots_home_read", { id: bot, file: memory });
    assert.equal(latest.text, "- likes water");
    await ok("bots_home_save", { id: bot, file: memory, expected: latest.revision, text: "- likes coffee" });
    assert.equal(await readFile(join(folder, "MEMORY.md"), "utf8"), "- likes coffee");

    const instructions = await ok("bots_home_read", { id: bot, file: { kind: "instructions" } });
    assert.equal(instructions.text, "Be kind.");
    assert.deepEqual(
      await refused("bots_home_save", { id: bot, file: { kind: "instructions" }, expected: instructions.revision, text: "  " }),
      { kind: "invalidRequest" },
    );
  });

  test("list topics and reports with their versions", async () => {
    await mkdir(join(folder, "memory"), { recursive: true });
    await writeFile(join(folder, "memory", "trips.md"), "Lisbon");
    const versions = join(folder, "artifacts", "release-checks", "versions");
    await mkdir(versions, { recursive: true });
    await writeFile(join(versions, "000001.md"), "# First");
    await writeFile(join(versions, "000002.md"), "# Second");
    await writeFile(join(versions, "3.md"), "not a version");

    const index = await ok("bots_home_list", { id: bot });
    assert.deepEqual(index.reports, [{ name: "release-checks", versions: [2, 1] }]);
    assert.deepEqual(index.topics.map((t) => t.name), ["trips"]);
    const old = await ok("bots_home_read", { id: bot, file: { kind: "report", name: "release-checks", version: 1 } });
    assert.equal(old.text, "# First");
    assert.deepEqual(
      await refused("bots_home_save", { id: bot, file: { kind: "report", name: "release-checks", version: 1 }, expected: old.revision, text: "x" }),
      { kind: "invalidRequest" },
    );
  });

  test("never follow a link planted in the bot's folder", async () => {
    await rm(join(folder, "INSTRUCTIONS.md"));
    await symlink(outside, join(folder, "INSTRUCTIONS.md"));
    await symlink(outside, join(folder, "memory", "planted.md"));
    const instructions = { kind: "instructions" };
    // Each refusal says that a link stands in the way.
    const linkRefusal = (failure) => {
      assert.equal(failure.kind, "other");
      assert.match(failure.message, /is a link, which Vesk does not follow\./);
    };
    linkRefusal(await refused("bots_home_read", { id: bot, file: instructions }));
    linkRefusal(await refused("bots_home_save", { id: bot, file: instructions, expected: "", text: "mine" }));
    linkRefusal(await refused("bots_home_read", { id: bot, file: { kind: "topic", name: "planted" } }));
    assert.deepEqual((await ok("bots_home_list", { id: bot })).topics.map((t) => t.name), ["trips"]);
    assert.equal(await readFile(outside, "utf8"), "outside");
    assert.deepEqual(await refused("bots_home_list", { id: "Not-An-Id" }), { kind: "unknownBot" });
  });
});
