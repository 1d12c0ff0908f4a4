// A bot's activity over the real bridge: runs written to a thread's activity store by hand (one
// left running by an ended process, one whose reply was removed), read back through
// `bots_activity`, and the bot's Activity tab in the work panel.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { bridgePage, launchChromium } from "./lib/chromium.mjs";
import { botFromShell, freshFolders, startVesk } from "./lib/vesk.mjs";

const THREAD = "0123456789abcdef0123456789abcdef";

let vesk;
let browser;
let call;
let page;
let bot;
let store;

const sqlite = (sql) => {
  const run = spawnSync("sqlite3", [store, sql], { encoding: "utf8" });
  assert.equal(run.status, 0, run.stderr);
  return run.stdout.trim();
};
const body = (id, reply, state, steps) =>
  JSON.stringify({ id, replyId: reply, author: bot, startedAtMs: 1700000000000.5, finishedAtMs: state === "running" ? null : 1700000004000, state, steps, omitted: 0 });

before(async () => {
  const folders = await freshFolders();
  bot = botFromShell(folders, "Ana", { instructions: "Be kind.", env: {} });
  const thread = join(folders.home, "bots", bot, "threads", THREAD);
  await mkdir(thread, { recursive: true });
  await writeFile(join(thread, "thread.json"), JSON.stringify({ title: "Plans", createdAt: 1700000000 }));
  store = join(thread, "activity.sqlite3");

  vesk = await startVesk({ folders });
  browser = await launchChromium();
  ({ call } = await bridgePage(browser, vesk, "main"));
  page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await page.goto(`${vesk.address}/#token=${vesk.token}`);
});

after(async () => {
  await browser?.close();
  await vesk?.dispose().catch(() => {});
});

describe("a bot's activity", () => {
  test("reads a thread's stored runs, with a run left by an ended process as interrupted", async () => {
    const key = `bot:${bot}:${THREAD}`;
    assert.deepEqual((await call("bots_activity", { conversation: key, after: null, replyIds: ["m1"] })).data, { revision: 0, runs: [], removedReplies: [] });
    assert.equal(spawnSync("test", ["-e", store]).status, 1, "a read creates no store");

    sqlite(
      "CREATE TABLE activity_runs (id TEXT PRIMARY KEY, reply TEXT NOT NULL, owner TEXT NOT NULL, sequence INTEGER NOT NULL, body TEXT NOT NULL);" +
        "CREATE TABLE activity_clock (slot INTEGER PRIMARY KEY, value INTEGER NOT NULL);" +
        `INSERT INTO activity_runs VALUES ('r1', 'm1', 'ended', 1, '${body("r1", "m1", "running", [{ id: 0, kind: "read", state: "finished" }, { id: 1, kind: "command", state: "running" }])}');` +
        `INSERT INTO activity_runs VALUES ('r2', 'm2', 'ended', 2, '${body("r2", "m2", "finished", [])}');` +
        "INSERT INTO activity_runs VALUES ('r3', 'gone', 'ended', 3, '');",
    );
    const answer = await call("bots_activity", { conversation: key, after: null, replyIds: ["gone"] });
    assert.equal(answer.ok, true, JSON.stringify(answer.error));
    assert.equal(answer.data.revision, 3, "the clock is seeded from the stored runs");
    assert.deepEqual(answer.data.removedReplies, ["gone"]);
    assert.deepEqual(
      answer.data.runs.map((r) => [r.id, r.state, r.steps.map((s) => s.state)]),
      [
        ["r2", "finished", []],
        ["r1", "interrupted", ["finished", "interrupted"]],
      ],
    );
    assert.equal(answer.data.runs[1].finishedAtMs, null);
    assert.match(sqlite("SELECT body FROM activity_runs WHERE id = 'r1'"), /"state":"running"/, "the stored run is left as it was");

    const since = await call("bots_activity", { conversation: key, after: 3, replyIds: ["m1"] });
    assert.deepEqual(since.data.runs.map((r) => r.id), ["r1"]);

    const many = await call("bots_activity", { conversation: key, after: null, replyIds: Array.from({ length: 101 }, (_, i) => `m${i}`) });
    assert.deepEqual(many.error, { kind: "changeRefused", message: "Invalid bot activity query" });
    assert.deepEqual((await call("bots_activity", { conversation: "channel:team", after: null, replyIds: [] })).error, { kind: "invalidBot", message: "there is no channel with that id" });
    assert.deepEqual((await call("bots_activity", { conversation: `bot:${bot}`, after: null, replyIds: [] })).error, { kind: "changeRefused", message: "Unknown conversation" });
  });

  test("the Activity tab shows the bot's work list", async () => {
    await page.getByRole("navigation", { name: "Primary navigation" }).getByRole("button", { name: "Bots" }).click();
    await page.getByRole("region", { name: "Bots" }).getByRole("button", { name: "Ana", exact: true }).click();
    await page.getByRole("button", { name: "Follow work" }).click();
    const panel = page.getByRole("complementary", { name: "Bot workspace" });
    await panel.getByText("No work has been assigned yet.").waitFor();
  });
});

describe("the activity line of a reply", () => {
  let live;
  let livePage;
  before(async () => {
    const folders = await freshFolders();
    botFromShell(folders, "Ana", { instructions: "Be kind.", env: {} });
    const replies = join(folders.root, "replies.json");
    await writeFile(replies, JSON.stringify({ replies: [{ text: "The build is green.", tools: ["Read", "Read", "Bash"], delayMs: 200 }] }));
    live = await startVesk({ folders, env: { VESK_HEADLESS: "1", VESK_FAKE_BOT_ENGINE: replies } });
    livePage = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    await livePage.goto(`${live.address}/#token=${live.token}`);
  });
  after(async () => {
    await livePage?.close();
    await live?.dispose().catch(() => {});
  });

  test("sums up the tools the bot used and lists them grouped", async () => {
    await livePage.getByRole("navigation", { name: "Primary navigation" }).getByRole("button", { name: "Bots" }).click();
    await livePage.getByRole("region", { name: "Bots" }).getByRole("button", { name: "Ana", exact: true }).click();
    const composer = livePage.getByRole("textbox", { name: "Message Ana" });
    await composer.fill("Is the build green?");
    await composer.press("Enter");
    await livePage.getByRole("log", { name: "Conversation with Ana" }).getByText("The build is green.").waitFor();
    const summary = livePage.getByText(/^Worked for \d+s · 3 actions$/);
    await summary.waitFor();
    await summary.click();
    await livePage.getByText("Read context ×2 · Finished").waitFor();
    await livePage.getByText("Run command · Finished").waitFor();
  });
});
