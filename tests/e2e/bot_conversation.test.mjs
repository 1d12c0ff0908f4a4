// Bot conversations in Debian's Chromium against the real vesk_ide, answered by the in-process fake
// engine: a streamed reply with a table and an interface form whose answer is sent back (the sidebar
// previewing its Markdown as written), two drawings with a detail line each, a picture attached to
// a message, the composer growing with its text, a picture loaded near the list's visible area,
// messages queued while the bot answers and one of them cancelled, an answer
// stopped part way, the reply's activity line, a turn cut by kill -9 that reads as interrupted after
// a restart and answers on Try again, and a thread of 500 messages paged back, with a hidden request
// reached and the view reopened where it was left.
import assert from "node:assert/strict";
import { mkdir, rm, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { deflateSync } from "node:zlib";
import { after, before, describe, test } from "node:test";
import { bridgePage, launchChromium } from "./lib/chromium.mjs";
import { ARTIFACTS, botFromShell, freshFolders, startVesk, until } from "./lib/vesk.mjs";

let browser;
let vesk;
let page;
let side;
let ok;
let folders;
let engineFile;
let adaId;

const FORM = JSON.stringify({
  root: "f",
  elements: {
    f: { type: "Form", props: { title: "Choose", submitLabel: "Send choices" }, children: ["ch"] },
    ch: { type: "ChoiceField", props: { label: "Channels", options: ["Email", "Chat"], multiple: true }, children: [] },
  },
});

/** What the fake engine answers: the first entry whose `endsWith` matches the prompt's end. */
const engine = (replies) => writeFile(engineFile, JSON.stringify({ replies }));

/** A valid PNG of `width` × `height` pixels in a few colours. */
function png(width = 64, height = 48) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, "ascii");
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, tail]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) for (let x = 0; x < width; x++) rows.set([x * 4, y * 5, 128], y * (width * 3 + 1) + 1 + x * 3);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk("IHDR", header), chunk("IDAT", deflateSync(rows)), chunk("IEND", Buffer.alloc(0))]);
}

async function launch() {
  // A killed program leaves its ui.json behind; the next one writes its own.
  await rm(join(folders.home, "ui.json"), { force: true });
  vesk = await startVesk({ folders, env: { VESK_HEADLESS: "1", HOME: folders.home, VESK_FAKE_BOT_ENGINE: engineFile } });
  ({ page: side, ok } = await bridgePage(browser, vesk, "main"));
  page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await page.goto(`${vesk.address}/#token=${vesk.token}`);
  await page.getByRole("navigation", { name: "Primary navigation" }).getByRole("button", { name: "Bots" }).click();
  await page.getByRole("region", { name: "Bots" }).getByRole("button", { name: "Ada", exact: true }).click();
}

before(async () => {
  browser = await launchChromium();
  await mkdir(ARTIFACTS, { recursive: true });
  folders = await freshFolders();
  engineFile = join(folders.root, "engine.json");
  await engine([]);
  adaId = botFromShell(folders, "Ada");
  await launch();
});

after(async () => {
  await browser?.close();
  await vesk?.dispose().catch(() => {});
});

const log = () => page.getByRole("log", { name: "Conversation with Ada" });
const composer = () => page.getByRole("textbox", { name: "Message Ada" });

async function send(text) {
  await composer().fill(text);
  await composer().press("Enter");
}

describe("bot conversation", () => {
  test("a streamed reply shows its table, and the form's answer goes back to the bot", async () => {
    await engine([
      { endsWith: "Channels: Email, Chat", text: "Noted both." },
      { endsWith: "plan please", delayMs: 400, text: `Here is the plan:\n\n| step | who |\n|---|---|\n| build | Ada |\n\n\`\`\`vesk-ui\n${FORM}\n\`\`\`` },
    ]);
    await send("plan please");
      await log().getByRole("table").waitFor();
    // The reveal is paced: the table can stand before its rows do.
    await log().getByRole("cell", { name: "build" }).waitFor();
    assert.equal(await log().getByRole("cell", { name: "build" }).count(), 1);
    // The sidebar previews the reply's Markdown as written, on one line, without its interface.
    const row = page.getByRole("region", { name: "Bots" }).getByRole("button", { name: /^Ada/ }).first();
    await until(async () => (await row.textContent()).includes("Here is the plan: | step | who | |---|---| | build | Ada |") || null, { what: "the reply's preview" });
    await page.screenshot({ path: join(ARTIFACTS, "bot-conversation-preview.png") });
    await log().getByRole("button", { name: "Email" }).click();
    await log().getByRole("button", { name: "Chat" }).click();
    await log().getByRole("button", { name: "Send choices" }).click();
    await log().getByText("Noted both.").waitFor();
    await log().getByText("Sent.").waitFor();
  });

  test("two drawings in one reply each show the detail of their own shapes", async () => {
    const drawing = (label) => ({ type: "Svg", props: { label, width: 120, height: 100 }, children: [`${label}-bar`] });
    const bar = (day, value) => ({ type: "Rect", props: { x: 20, y: 10, width: 30, height: 80, tone: "agent", detail: { label: day, value } }, children: [] });
    const charts = JSON.stringify({
      root: "s",
      elements: { s: { type: "Stack", props: {}, children: ["sales", "costs"] }, sales: drawing("sales"), "sales-bar": bar("Mon", "80"), costs: drawing("costs"), "costs-bar": bar("Tue", "50") },
    });
    await engine([{ endsWith: "charts please", text: `Two charts:\n\n\`\`\`vesk-ui\n${charts}\n\`\`\`` }]);
    await send("charts please");
    const monday = log().getByRole("button", { name: "Mon: 80" });
    await monday.hover();
    const lines = () => log().locator("figure p[aria-live]").allTextContents();
    await until(async () => JSON.stringify((await lines()).slice(-2)) === JSON.stringify(["Mon: 80", ""]) || null, { what: "the first drawing's line alone" });
    await page.screenshot({ path: join(ARTIFACTS, "bot-conversation-two-drawings.png") });
  });

  test("a picture goes with the message and shows in the conversation", async () => {
    await engine([{ endsWith: "what is this?", text: "A tiny picture." }]);
    await page.locator('input[type="file"]').setInputFiles({ name: "dot.png", mimeType: "image/png", buffer: png() });
    await page.getByText("The image is sent to this bot’s provider with this message.").waitFor();
    await send("what is this?");
    await log().getByText("A tiny picture.").waitFor();
    await log().getByRole("button", { name: "Open image: dot.png" }).waitFor();
  });

  test("the composer grows up to ten rem; a picture within 120 px of the list's visible area loads", async () => {
    const height = async () => (await composer().boundingBox()).height;
    await composer().fill("one");
    const one = await height();
    await composer().fill("one\ntwo\nthree\nfour");
    const four = await height();
    await composer().fill(Array(30).fill("line").join("\n"));
    const many = await height();
    assert.ok(four > one + 30, `one line ${one} px, four ${four} px`);
    assert.equal(many, 160);
    await page.screenshot({ path: join(ARTIFACTS, "bot-composer-grown.png") }).catch(() => {});
    await composer().fill("");

    await engine([{ endsWith: "", text: "Fine." }]);
    for (let i = 1; i <= 8; i++) {
      await send(`note ${i}`);
      await until(async () => (await log().getByText("Fine.", { exact: true }).count()) === i, { what: `reply ${i}` });
    }
    const scroller = log().locator("xpath=..");
    // Puts the picture's bottom edge `gap` px above the list's visible top.
    const above = (gap) =>
      scroller.evaluate((list, gap) => {
        const box = [...list.querySelectorAll("[style*='aspect-ratio']")].at(-1);
        list.scrollTop += box.getBoundingClientRect().bottom - list.getBoundingClientRect().top + gap;
        return list.getBoundingClientRect().top - box.getBoundingClientRect().bottom;
      }, gap);
    const near = (gap) => above(gap).then((shown) => assert.ok(Math.abs(shown - gap) <= 2, `${shown} px above, not ${gap}`));
    await near(400);
    await log().getByText("dot.png", { exact: true }).waitFor({ timeout: 5000 });
    await near(60);
    await log().getByRole("button", { name: "Open image: dot.png" }).waitFor({ timeout: 5000 });
  });

  test("messages sent while the bot answers wait in the queue; one is cancelled", async () => {
    await engine([
      { endsWith: "slow one", delayMs: 2500, text: "Slow answer." },
      { endsWith: "second", text: "Second answer." },
      { endsWith: "third", text: "Third answer." },
    ]);
    await send("slow one");
    await page.getByRole("button", { name: "Stop", exact: true }).waitFor();
    await send("second");
    await send("third");
    const queued = page.getByRole("region", { name: "Queued" });
    await queued.getByText("third").waitFor();
    await queued.getByText("third").locator("..").getByRole("button", { name: "Cancel" }).click();
    await log().getByText("Second answer.").waitFor({ timeout: 20000 });
    assert.equal(await log().getByText("Third answer.").count(), 0);
    await queued.waitFor({ state: "detached" });
  });

  test("Stop ends the answer with what was written so far", async () => {
    await engine([{ endsWith: "count slowly", delayMs: 6000, text: "one two three four five six seven eight nine ten eleven twelve" }]);
    await send("count slowly");
    await log().getByText(/^one two/).waitFor();
    await page.getByRole("button", { name: "Stop", exact: true }).click();
    await log().getByText("Stopped", { exact: true }).waitFor();
    await page.getByRole("button", { name: "Stop", exact: true }).waitFor({ state: "detached" });
    assert.equal(await log().getByText(/twelve/).count(), 0);
  });

  test("a reply that used tools shows what it did", async () => {
    await engine([{ endsWith: "look around", text: "Looked.", tools: ["Read", "Read", "Bash"] }]);
    await send("look around");
    await log().getByText("Looked.").waitFor();
    await log().getByText(/Worked for \d+s · 3 actions/).waitFor();
  });

  test("a turn cut by kill -9 reads as interrupted after a restart and answers on Try again", async () => {
    await engine([{ endsWith: "long story", delayMs: 20000, text: "Once upon a time there was a very long story that never ended in time." }]);
    await send("long story");
    await page.getByRole("button", { name: "Stop", exact: true }).waitFor();
    await until(async () => (await ok("bots_turns", { id: adaId, thread: await currentThread() })).some((t) => t.state === "running"), { what: "a running turn" });
    vesk.proc.kill("SIGKILL");
    await vesk.exited;
    await page.close();
    await side.close();
    await engine([{ endsWith: "long story", text: "The story, told at last." }]);
    await launch();
    await log().getByText("The answer was interrupted").waitFor();
    await log().getByRole("button", { name: "Try again" }).click();
    await log().getByText("The story, told at last.").waitFor();
    // The streamed text shows before the reply is stored; the answer has ended once Stop goes.
    await page.getByRole("button", { name: "Stop", exact: true }).waitFor({ state: "detached" });
  });
});

describe("long conversation", () => {
  test("500 messages: older pages load, a hidden request is reached, and the view reopens in place", async () => {
    const thread = await currentThread();
    await engine([
      { endsWith: "may I list files?", text: "I need to list the files.", request: { kind: "commands", items: ["ls *"] } },
      { text: "ok" },
    ]);
    await ok("bots_chat", { id: adaId, thread, text: "may I list files?" });
    for (let i = 0; i < 250; i++) await ok("bots_chat", { id: adaId, thread, text: `message ${i}` });
    botFromShell(folders, "Zed");
    await page.reload();
    await page.getByRole("navigation", { name: "Primary navigation" }).getByRole("button", { name: "Bots" }).click();
    await page.getByRole("region", { name: "Bots" }).getByRole("button", { name: "Ada", exact: true }).click();
    await log().getByText("message 249", { exact: true }).waitFor();
    assert.equal(await log().getByText("message 200", { exact: true }).count(), 0);

    await page.getByRole("button", { name: "Load older messages" }).click();
    await log().getByText("message 220", { exact: true }).waitFor();

    await page.getByRole("button", { name: "1 pending request outside this view" }).click();
    await page.getByRole("menuitem", { name: /^Request 1 · / }).click();
    await log().getByText("Wants to run these commands").waitFor();
    assert.equal(await log().getByText("message 249", { exact: true }).count(), 0);
    await page.getByRole("button", { name: "Jump to latest" }).waitFor();

    const firstShown = await firstVisible();
    await page.getByRole("region", { name: "Bots" }).getByRole("button", { name: "Zed", exact: true }).click();
    await page.getByRole("log", { name: "Conversation with Zed" }).waitFor();
    await page.getByRole("region", { name: "Bots" }).getByRole("button", { name: "Ada", exact: true }).click();
    await log().getByText("Wants to run these commands").waitFor();
    await until(async () => (await firstVisible()) === firstShown, { what: "the view reopened at the same message" });
  });
});

/** The id of the first message row that shows in the conversation's scrolling area. */
function firstVisible() {
  return log().evaluate((list) => {
    const top = list.parentElement.getBoundingClientRect().top;
    return [...list.querySelectorAll("[data-message-id]")].find((row) => row.getBoundingClientRect().bottom > top)?.dataset.messageId ?? null;
  });
}

async function currentThread() {
  const threads = await ok("bots_threads", { id: adaId });
  return threads[0].id;
}
