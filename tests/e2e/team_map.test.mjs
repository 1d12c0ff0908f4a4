// The team map in Debian's Chromium against the real vesk_ide on a real git repository: adding an
// agent opens its terminal card (and a reload reopens it), handles drawn between cards make an
// orchestrator and a pair, a selected line is deleted, Ctrl+Shift+F enters and leaves focus mode,
// search and fit move the camera, a note is created, edited into a conflict and linked, and the
// context panel shows questions and the latest report with the files of its turn; opening a card
// centres it, Shift+Escape in its terminal closes it, closing it fits everything, and a new terminal
// keeps the zoom and comes into view; a terminal card being resized sends its size once let go.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { bridgePage, launchChromium } from "./lib/chromium.mjs";
import { ARTIFACTS, freshFolders, startVesk, until } from "./lib/vesk.mjs";
import { restingBox } from "./lib/boxes.mjs";
import { git, repositoryWithOneCommit } from "./lib/git.mjs";

let browser;
let vesk;
let page;
let call;
let ok;
let repo;
// Commands the app page sent, in order.
const sent = [];

before(async () => {
  browser = await launchChromium();
  await mkdir(ARTIFACTS, { recursive: true });
  const folders = await freshFolders();
  repo = join(folders.root, "project");
  repositoryWithOneCommit(repo);
  await writeFile(join(folders.home, "config.json"), JSON.stringify({ terminal: { shell: "/bin/bash", confirmClose: false } }));
  vesk = await startVesk({ folders, env: { VESK_HEADLESS: "1", SHELL: "/bin/bash", HOME: folders.home } });
  ({ call, ok } = await bridgePage(browser, vesk, "team-map-test"));
  await ok("add_repo", { path: repo, folderId: null });
  page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  page.on("websocket", (ws) => ws.on("framesent", (f) => typeof f.payload === "string" && sent.push(JSON.parse(f.payload).cmd)));
  await page.goto(`${vesk.address}/#token=${vesk.token}`);
  await map().waitFor();
});

after(async () => {
  await browser?.close();
  await vesk?.dispose().catch(() => {});
});

const snapshot = () => ok("team_snapshot", {});
const memberNamed = async (role) => (await snapshot()).members.find((m) => m.role === role);
const map = () => page.getByRole("region", { name: "Team map" });
const card = (id) => page.locator(`[data-team-id="${id}"]`);
const owner = (key) => page.locator(`[data-owner="${key}"]`);

async function shot(name) {
  await page.screenshot({ path: join(ARTIFACTS, `team-map-${name}.png`) }).catch(() => {});
}

/** Presses at the centre of one element and releases over another, in steps the map sees as a drag. */
async function dragBetween(from, to) {
  const a = await restingBox(from);
  const b = await restingBox(to);
  await page.mouse.move(a.x + a.width / 2, a.y + a.height / 2);
  await page.mouse.down();
  await page.mouse.move(a.x + a.width / 2 + 10, a.y + a.height / 2 + 10, { steps: 3 });
  await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2, { steps: 8 });
  await page.mouse.up();
}

/** Whether the note's visual editor is ready and has the keyboard. */
const editorHasFocus = (textbox) => textbox.evaluate((el) => el === document.activeElement && el.isContentEditable);

/** The camera's transform of the card layer. */
const cameraOf = () => map().locator("[data-card-layer]").evaluate((layer) => layer.style.transform);

/** The area automatic camera moves use: the map beside the context panel, in page pixels. */
async function cameraArea() {
  const view = await map().boundingBox();
  const reserve = await map().evaluate((element) => {
    const style = getComputedStyle(element);
    const read = (name, fallback) => Number.parseFloat(style.getPropertyValue(name)) || fallback;
    return read("--workspace-context-width", 282) + read("--workspace-context-edge", 17);
  });
  return { x: view.x, y: view.y, width: Math.max(100, view.width - reserve), height: view.height };
}

/** Resolves after the page drew two more frames: any camera move a change starts has begun. */
const twoFrames = () => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));

async function addByCommand(role, extra = {}) {
  return ok("team_add_member", {
    member: { kind: "agent", role, orchestrator: false, task: "", acceptance: "", dependsOn: [], worktree: repo, ...extra },
  });
}

describe("the team map", () => {
  let lead;

  test("an added agent opens its terminal card, and a reload reopens it", async () => {
    await map().getByRole("button", { name: "Add member" }).click();
    const dialog = page.getByRole("dialog", { name: "Add a member" });
    await dialog.getByLabel("Role").fill("Lead");
    await dialog.getByRole("switch").click();
    await dialog.getByRole("button", { name: "Add", exact: true }).click();
    lead = await until(async () => {
      const member = await memberNamed("Lead");
      return member?.sessionId ? member : null;
    }, { what: "the Lead member in its terminal" });
    assert.equal(lead.orchestrator, true);
    await card(lead.id).locator(".terminal-view").waitFor();
    assert.equal(await dialog.count(), 0);

    await page.reload();
    await card(lead.id).locator(".terminal-view").waitFor();
    assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem("vesk.team.open"))), [lead.id]);
  });

  test("handles drawn between cards make an orchestrator and a pair, and a selected line is deleted", async () => {
    const worker = await addByCommand("Worker");
    const reviewer = await addByCommand("Reviewer");
    await card(worker.id).waitFor();
    await card(reviewer.id).waitFor();
    // New members do not move the camera; the fit brings them into view.
    await map().getByRole("button", { name: "Fit to screen" }).click();

    await dragBetween(card(lead.id).locator('[data-handle="bottom"]'), card(worker.id));
    await until(async () => (await memberNamed("Worker")).parentId === lead.id, { what: "Worker under Lead" });
    await map().getByRole("button", { name: "Fit to screen" }).click();

    await card(reviewer.id).hover();
    await dragBetween(card(reviewer.id).locator('[data-handle="left"]'), card(lead.id));
    await until(async () => (await snapshot()).pairs.length === 1, { what: "the pair" });
    await until(async () => (await map().locator("svg[data-team-lines]").getAttribute("data-team-lines")) === "2", { what: "a tree and a pair line" });

    // A member that is no orchestrator cannot take one under it: the drop sends nothing.
    const before = sent.length;
    await dragBetween(card(worker.id).locator('[data-handle="top"]'), card(reviewer.id));
    assert.deepEqual(sent.slice(before).filter((cmd) => cmd === "team_set_parent"), []);
    assert.equal((await memberNamed("Worker")).parentId, lead.id);

    await map().locator('[data-line-kind="pair"] path').first().click({ force: true });
    await map().locator('[data-line-kind="pair"][data-selected="true"]').waitFor();
    await page.keyboard.press("Delete");
    await until(async () => (await snapshot()).pairs.length === 0, { what: "the pair removed" });
    await shot("lines");
  });

  test("Ctrl+Shift+F moves from the selected agent's terminal to its card, and back in focus mode, and out again", async () => {
    await card(lead.id).getByRole("button", { name: "Close terminal" }).waitFor();
    await card(lead.id).locator(".terminal-view").click();
    const hasKeys = (locator) => locator.evaluate((el) => el === document.activeElement || el.contains(document.activeElement));
    // From the terminal, out to its card on the map.
    await page.keyboard.press("Control+Shift+F");
    await until(async () => (await card(lead.id).evaluate((el) => el === document.activeElement)) || null, { what: "the keys on the card" });
    // From the map, into the terminal in focus mode.
    await page.keyboard.press("Control+Shift+F");
    await card(lead.id).getByRole("button", { name: "Exit focus" }).waitFor();
    await until(async () => (await hasKeys(card(lead.id).locator(".terminal-view"))) || null, { what: "the keys in the terminal" });
    assert.equal(await map().getByRole("button", { name: "Fit to screen" }).count(), 0);
    await page.keyboard.press("Control+Shift+F");
    await card(lead.id).getByRole("button", { name: "Focus terminal" }).waitFor();
    await map().getByRole("button", { name: "Fit to screen" }).waitFor();
  });

  test("search centres and selects a node; fit brings every card into view", async () => {
    const reviewer = await memberNamed("Reviewer");
    await map().getByRole("button", { name: "Find a node" }).click();
    await page.getByLabel("Search team nodes").first().fill("review");
    await page.keyboard.press("Enter");
    await until(async () => (await card(reviewer.id).getAttribute("data-selected")) === "true", { what: "Reviewer selected" });

    const zoom = map().locator("[data-zoom-percent]");
    for (let i = 0; i < 12 && (await zoom.innerText()) !== "150%"; i++) await map().getByRole("button", { name: "Zoom in" }).click();
    assert.equal(await zoom.innerText(), "150%");
    await map().getByRole("button", { name: "Fit to screen" }).click();
    await until(async () => (await zoom.innerText()) !== "150%", { what: "a new zoom" });
    const view = await map().boundingBox();
    for (const locator of await page.locator("[data-owner]").all()) {
      const box = await locator.boundingBox();
      assert.ok(box.x >= view.x && box.y >= view.y && box.x + box.width <= view.x + view.width + 1, "a card outside the view");
    }
  });

  test("a resized window keeps the map's view when every card still shows", async () => {
    const zoom = map().locator("[data-zoom-percent]");
    await map().getByRole("button", { name: "Fit to screen" }).click();
    await restingBox(page.locator("[data-owner]").first());
    const fitted = await zoom.innerText();
    const cards = async () => Promise.all((await page.locator("[data-owner]").all()).map((locator) => restingBox(locator)));
    const before = await cards();
    await page.setViewportSize({ width: 1440, height: 940 });
    await until(async () => (await map().boundingBox()).width > 0, { what: "the map after the resize" });
    const after = await cards();
    assert.equal(await zoom.innerText(), fitted, "the zoom stays");
    assert.deepEqual(after.map((b) => [Math.round(b.width), Math.round(b.height)]), before.map((b) => [Math.round(b.width), Math.round(b.height)]));
    await page.setViewportSize({ width: 1400, height: 900 });
  });

  test("a note is created on the map, edited into a conflict, saved anyway and linked", async () => {
    await map().getByRole("button", { name: "New note" }).click();
    const dialog = page.getByRole("dialog", { name: "New note" });
    await dialog.getByLabel("Note name").fill("Plan");
    await dialog.getByLabel("Note name").press("Enter");
    // Keys go to the visual editor only once it has taken the focus.
    const text = dialog.getByRole("textbox", { name: "Note text" });
    await until(() => editorHasFocus(text), { what: "the focus in the note text" });
    await page.keyboard.type("first draft");
    await dialog.getByRole("button", { name: "Create note" }).click();
    await owner("note:Plan").waitFor();
    // The docked context panel may cover the new card; the fit leaves room for it.
    await map().getByRole("button", { name: "Fit to screen" }).click();

    await owner("note:Plan").getByRole("button", { name: "Edit note" }).click();
    const editor = page.getByRole("textbox", { name: "Note Plan", exact: true });
    await until(() => editorHasFocus(editor), { what: "the focus in the note's editor" });
    await editor.getByText("first draft").waitFor();
    await editor.fill("my version");
    await ok("team_note_save", { worktree: repo, name: "Plan", expected: "first draft", content: "agent version" });
    await page.getByRole("button", { name: "Save", exact: true }).click();
    await page.getByRole("alert").filter({ hasText: "This note changed while you were editing it." }).first().waitFor();
    await page.getByText("agent version").first().waitFor();
    await page.getByRole("button", { name: "Save anyway" }).click();
    await until(async () => (await snapshot()).notes.find((n) => n.name === "Plan")?.body === "my version", { what: "the saved text" });

    const worker = await memberNamed("Worker");
    await dragBetween(owner("note:Plan").getByRole("button", { name: "Link note to a member" }), card(worker.id));
    await until(async () => (await snapshot()).noteLinks.some((l) => l.note === "Plan" && l.memberId === worker.id), { what: "the note link" });
    await map().locator('[data-line-kind="note"]').waitFor();
    await shot("note");
  });

  test("the context panel shows the questions and the latest report with the files of its turn", async () => {
    const worker = await memberNamed("Worker");
    const database = execFileSync("find", [vesk.folders.data, "-name", "app.db"], { encoding: "utf8" }).trim();
    const now = Math.floor(Date.now() / 1000);
    const changes = JSON.stringify({ startedAt: now - 60, endedAt: now, shared: false, truncated: false, files: [{ path: "src/app.ts", originalPath: null, kind: "modified" }] });
    execFileSync("sqlite3", [
      database,
      `INSERT INTO team_messages (id, member_id, kind, body, unread, created_at) VALUES ('m-1', '${worker.id}', 'done', 'Finished the login page', 1, ${now});
       INSERT INTO team_turn_changes VALUES ('m-1', '${changes}');
       INSERT INTO team_queries (id, worktree, asker_id, target_id, state, question, created_at) VALUES ('q-1', '${repo}', '${lead.id}', '${worker.id}', 'waiting', 'Which page?', ${now});`,
    ]);
    await ok("team_set_expanded", { memberId: lead.id, expanded: true });

    await card(worker.id).click({ position: { x: 40, y: 12 } });
    const panel = page.getByRole("complementary", { name: "Side panel" });
    await panel.getByText("Finished the login page").waitFor();
    await panel.getByText("Lead asked Worker").waitFor();
    await panel.getByRole("button", { name: /Files from this turn/ }).click();
    await panel.getByRole("button", { name: "Open src/app.ts in Changes" }).waitFor();

    await panel.getByRole("button", { name: "Back to context" }).click();
    await panel.getByRole("region", { name: "Latest activity" }).getByText("Worker Finished the login page").waitFor();
    await panel.getByRole("region", { name: "Questions" }).getByText("Waiting for an answer").waitFor();
    await shot("context");
  });

  test("opening a card centres it, closing the only other card fits everything, a new terminal keeps the zoom and shows", async () => {
    const worker = await memberNamed("Worker");
    // Shift+Escape from inside the terminal closes the card and leaves the keys on it.
    await card(lead.id).locator(".terminal-view").click();
    await page.keyboard.press("Shift+Escape");
    await until(async () => (await card(lead.id).getByRole("button", { name: "Open terminal" }).count()) === 1, { what: "Lead's card closed" });
    await until(() => card(lead.id).evaluate((el) => el === document.activeElement), { what: "the keys on Lead's card" });

    await card(worker.id).getByRole("button", { name: "Open terminal" }).click();
    await card(worker.id).getByRole("button", { name: "Close terminal" }).waitFor();
    const area = await cameraArea();
    const opened = await restingBox(card(worker.id));
    assert.ok(Math.abs(opened.x + opened.width / 2 - (area.x + area.width / 2)) < 2, "the opened card is centred across");
    assert.ok(Math.abs(opened.y + opened.height / 2 - (area.y + area.height / 2)) < 2, "the opened card is centred down");
    assert.ok(Number.parseInt(await map().locator("[data-zoom-percent]").innerText(), 10) <= 100);

    await card(worker.id).getByRole("button", { name: "Close terminal" }).click();
    for (const locator of await page.locator("[data-owner]").all()) {
      const box = await restingBox(locator);
      assert.ok(box.x >= area.x - 1 && box.y >= area.y - 1 && box.x + box.width <= area.x + area.width + 1, "a card outside the fitted area");
      assert.ok(box.y + box.height <= area.y + area.height + 1, "a card below the fitted area");
    }

    const zoom = await map().locator("[data-zoom-percent]").innerText();
    const members = (await snapshot()).members.length;
    await map().getByRole("button", { name: "New terminal" }).click();
    const shell = await until(async () => {
      const list = (await snapshot()).members;
      return list.length > members ? list.find((m) => m.harness === null && m.sessionId) : null;
    }, { what: "the new shell's member" });
    await card(shell.id).locator(".terminal-view").waitFor();
    // The map keeps its zoom and pans only as far as the new card's header needs to come into view.
    await twoFrames();
    const added = await restingBox(card(shell.id));
    assert.equal(await map().locator("[data-zoom-percent]").innerText(), zoom);
    assert.ok(added.x >= area.x - 1 && added.y >= area.y - 1 && added.x + added.width <= area.x + area.width + 1, "the new card lies outside the map beside the panel");
    assert.ok(added.y + 32 <= area.y + area.height, "the new card's header lies below the map");
    await shot("camera");
  });

  test("a terminal card being resized sends no size until it is let go", async () => {
    const terminalCard = page.locator("[data-owner]").filter({ has: page.locator(".terminal-view") }).last();
    const grip = terminalCard.locator('[data-grip="corner"]');
    const resizes = (from) => sent.slice(from).filter((cmd) => cmd === "resize_terminal").length;
    // An earlier toast may lie over the card's corner.
    await until(async () => (await page.locator("[data-sonner-toast]").count()) === 0, { what: "the toasts to leave" });
    const start = await restingBox(terminalCard);
    const at = await restingBox(grip);
    const before = sent.length;
    await page.mouse.move(at.x + at.width / 2, at.y + at.height / 2);
    await page.mouse.down();
    for (let step = 1; step <= 8; step += 1) {
      await page.mouse.move(at.x + at.width / 2 + step * 20, at.y + at.height / 2 + step * 12);
      await twoFrames();
    }
    await page.waitForTimeout(300);
    assert.ok((await terminalCard.boundingBox()).width > start.width + 100, "the card did not grow under the drag");
    assert.equal(resizes(before), 0, "a size was sent while the card was dragged");
    await page.mouse.up();
    await until(() => resizes(before) > 0, { what: "the size sent once the card is let go" });
  });
});
