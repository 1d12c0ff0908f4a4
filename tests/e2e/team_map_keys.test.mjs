// The team map with the keyboard and at zoom, in Debian's Chromium against the real vesk_ide: keyboard
// focus on a card out of view pans the map and never scrolls its box, Tab from a terminal's card goes
// on to the next card and Shift+Tab back, both past the terminals, Enter on a card puts the keyboard in its terminal, in focus mode Tab and Shift+Tab go
// round the page past its terminal, each terminal's input is named
// after its card, a new terminal card opens beside the context panel where its buttons can be
// pressed, the fit centres the cards beside the panel where the panel narrows, the terminal's
// background reaches the card's bottom, at 200 % zoom a focused card comes on screen, and ended
// shells neither shrink the live cards below a readable zoom nor push any live card out of view, at
// 1280×800, 1200×760 and 200 %.
import assert from "node:assert/strict";
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { inside, restingBox } from "./lib/boxes.mjs";
import { appPage, bridgePage, launchChromium } from "./lib/chromium.mjs";
import { repositoryWithOneCommit } from "./lib/git.mjs";
import { ARTIFACTS, freshFolders, startVesk, until } from "./lib/vesk.mjs";

let browser;
let vesk;
let ok;
let repo;

before(async () => {
  browser = await launchChromium();
  await mkdir(ARTIFACTS, { recursive: true });
  const folders = await freshFolders();
  repo = join(folders.root, "project");
  repositoryWithOneCommit(repo);
  await writeFile(join(folders.home, "config.json"), JSON.stringify({ terminal: { shell: "/bin/bash", confirmClose: false } }));
  vesk = await startVesk({ folders, env: { VESK_HEADLESS: "1", SHELL: "/bin/bash", HOME: folders.home } });
  ({ ok } = await bridgePage(browser, vesk, "team-map-keys-test"));
  await ok("add_repo", { path: repo, folderId: null });
});

after(async () => {
  await browser?.close();
  await vesk?.dispose().catch(() => {});
});

/** A fresh page of the app in its own context, with a screenshot of it kept when the test ends. */
async function openApp(t, options) {
  const page = await appPage(browser, vesk, t, "team-map-keys", options);
  await page.getByRole("region", { name: "Team map" }).waitFor();
  return page;
}

const shells = async () => (await ok("team_snapshot")).members.filter((m) => m.worktree === repo && m.sessionId);

/**
 * Opens shells through the toolbar until the worktree has `count`, and the cards of those a fresh
 * page shows closed; answers them in team order.
 */
async function shellsUpTo(page, count) {
  const map = page.getByRole("region", { name: "Team map" });
  for (let have = (await shells()).length; have < count; have++) {
    await map.getByRole("button", { name: "New terminal" }).click();
    await until(async () => (await shells()).length > have, { what: "the new shell" });
  }
  const list = await shells();
  for (const shell of list) {
    const card = page.locator(`[data-owner="${shell.id}"]`);
    await card.waitFor();
    const open = card.getByRole("button", { name: "Open terminal" });
    if ((await open.count()) > 0) await open.dispatchEvent("click");
    await card.locator(".terminal-view").waitFor();
  }
  return list;
}

/** The element with the keyboard focus: its card's key, whether it is inside a terminal, and its box. */
const focusInfo = (page) =>
  page.evaluate(() => {
    const active = document.activeElement;
    const box = active.getBoundingClientRect();
    return {
      owner: active.closest("[data-owner]")?.getAttribute("data-owner") ?? null,
      inTerminal: active.closest(".terminal-view") !== null,
      box: { x: box.x, y: box.y, width: box.width, height: box.height },
    };
  });

/** The scroll offsets of the map's box and every box around it that are not zero. */
const scrolledBoxes = (page) =>
  page.getByRole("region", { name: "Team map" }).evaluate((map) => {
    const scrolled = [];
    for (let box = map; box; box = box.parentElement) {
      if (box.scrollTop !== 0 || box.scrollLeft !== 0) scrolled.push(`${box.tagName} ${box.scrollLeft},${box.scrollTop}`);
    }
    return scrolled;
  });

/** Whether the point at the centre of the element hits the element (nothing lies over it). */
const pressable = (locator) =>
  locator.evaluate((element) => {
    const box = element.getBoundingClientRect();
    return element.contains(document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2));
  });

describe("the team map with the keyboard", () => {
  test("Shift+Tab into an off-screen card pans the map; its box stays unscrolled, its controls on screen", async (t) => {
    const page = await openApp(t, { viewport: { width: 1280, height: 800 } });
    const list = await shellsUpTo(page, 3);
    await page.reload();
    const map = page.getByRole("region", { name: "Team map" });
    for (const shell of list) await page.locator(`[data-owner="${shell.id}"] .terminal-view`).waitFor();
    const view = await restingBox(map);
    // The cards come before the map's controls: Shift+Tab from the search button goes into the last card.
    const last = page.locator(`[data-owner="${list[list.length - 1].id}"]`);
    assert.ok(!inside(await restingBox(last), view), "the last card starts out of view");
    await map.getByRole("button", { name: "Find a node" }).focus();
    await page.keyboard.press("Shift+Tab");
    assert.equal((await focusInfo(page)).owner, list[list.length - 1].id);
    await restingBox(last);

    assert.deepEqual(await scrolledBoxes(page), []);
    for (const control of [map.getByRole("toolbar", { name: "Team actions" }), map.getByRole("button", { name: "Find a node" }), map.getByRole("group", { name: "Canvas zoom" })]) {
      assert.ok(inside(await control.boundingBox(), view), "a map control left the view");
    }
    assert.ok(inside((await focusInfo(page)).box, view), "the focused element is out of view");

    // Focus mode puts the card 16 px from the map's left edge.
    await last.getByRole("button", { name: "Focus terminal" }).click();
    await last.getByRole("button", { name: "Exit focus" }).waitFor();
    assert.equal(Math.round((await restingBox(last)).x - view.x), 16);
    assert.deepEqual(await scrolledBoxes(page), []);
    await last.getByRole("button", { name: "Exit focus" }).click();
    await last.getByRole("button", { name: "Focus terminal" }).waitFor();
  });

  test("Tab from a terminal's card passes its buttons and reaches the next card, Shift+Tab comes back, never through a terminal", async (t) => {
    const page = await openApp(t, { viewport: { width: 1280, height: 800 } });
    const list = await shellsUpTo(page, 3);
    const first = page.locator(`[data-owner="${list[0].id}"]`);
    // The card opened last is selected: its terminal takes the keys once its screen is replayed.
    await until(async () => { const now = await focusInfo(page); return (now.inTerminal && now.owner === list.at(-1).id) || null; }, { what: "the keys in the last terminal" });
    // Every card on screen shows its terminal, which can then take the keys.
    await page.getByRole("region", { name: "Team map" }).getByRole("button", { name: "Fit to screen" }).click();
    await restingBox(first);
    const input = first.locator(".terminal-view textarea");
    await until(async () => (await input.evaluate((x) => getComputedStyle(x.closest(".terminal-host")).visibility === "visible")) || null, { what: "the first terminal shown" });
    await input.focus();
    await until(async () => { const now = await focusInfo(page); return (now.inTerminal && now.owner === list[0].id) || null; }, { what: "the keys in the first terminal" });
    await page.keyboard.press("Control+Shift+F");
    await until(async () => (await first.locator("[data-team-id]").evaluate((card) => card === document.activeElement)) || null, { what: "the keys on the card" });
    const visited = [];
    for (let i = 0; i < 8; i++) {
      await page.keyboard.press("Tab");
      const now = await focusInfo(page);
      visited.push(now);
      if (now.owner !== list[0].id) break;
    }
    assert.ok(visited.every((x) => !x.inTerminal), "Tab went into a terminal");
    assert.equal(visited[visited.length - 1].owner, list[1].id, "Tab did not reach the next card");
    // A terminal's input is no tab stop at all: Enter on its card, the focus toggle or a click give it the keys.
    assert.equal(await first.locator(".terminal-view textarea").evaluate((input) => input.tabIndex), -1);

    // Shift+Tab goes back the same way: over the first card's terminal and buttons to the card itself.
    const onFirstCard = () => first.locator("[data-team-id]").evaluate((card) => card === document.activeElement);
    const back = [];
    for (let i = 0; i < 8 && !(await onFirstCard()); i++) {
      await page.keyboard.press("Shift+Tab");
      back.push(await focusInfo(page));
    }
    assert.ok(back.every((x) => !x.inTerminal), "Shift+Tab went into a terminal");
    assert.ok(await onFirstCard(), `Shift+Tab did not reach the first card: ${JSON.stringify(back.map((x) => x.owner))}`);
  });

  test("in focus mode Shift+Tab from the context panel's toggle and Tab from the rail go round the page, never into the terminal", async (t) => {
    const page = await openApp(t, { viewport: { width: 1280, height: 800 } });
    const list = await shellsUpTo(page, 2);
    const card = page.locator(`[data-owner="${list.at(-1).id}"]`);
    await card.getByRole("button", { name: "Focus terminal" }).dispatchEvent("click");
    await card.getByRole("button", { name: "Exit focus" }).waitFor();
    await card.locator(".terminal-view textarea").waitFor();
    const walk = async (start, key) => {
      await start();
      const seen = [];
      for (let i = 0; i < 40; i++) {
        await page.keyboard.press(key);
        seen.push(await page.evaluate(() => {
          const active = document.activeElement;
          return { inTerminal: active?.closest(".terminal-view") !== null, inRail: active?.closest("nav[aria-label='Primary navigation']") !== null };
        }));
        if (seen.at(-1).inRail) break;
      }
      return seen;
    };
    // From the page's last control, after the map: Shift+Tab goes back over the map to the rail.
    const backward = await walk(() => page.getByRole("button", { name: "Toggle context panel" }).focus(), "Shift+Tab");
    assert.ok(backward.every((x) => !x.inTerminal), "Shift+Tab went into the terminal");
    assert.ok(backward.at(-1).inRail, "Shift+Tab did not reach the rail");
    const forward = await walk(() => page.getByRole("navigation", { name: "Primary navigation" }).getByRole("button", { name: "Settings" }).focus(), "Tab");
    assert.ok(forward.every((x) => !x.inTerminal), "Tab went into the terminal");
    await card.getByRole("button", { name: "Exit focus" }).dispatchEvent("click");
  });

  test("from its card the keyboard alone goes into a terminal, types in it and leaves it, whether the card was open, selected or left by the keyboard", async (t) => {
    const page = await openApp(t, { viewport: { width: 1280, height: 800 } });
    const list = await shellsUpTo(page, 2);
    const map = page.getByRole("region", { name: "Team map" });
    await map.getByRole("button", { name: "Fit to screen" }).click();
    const onCard = (shell) => page.locator(`[data-owner="${shell.id}"] [data-team-id]`).evaluate((card) => card === document.activeElement);
    const typeInto = async (shell, word) => {
      await until(async () => { const now = await focusInfo(page); return (now.inTerminal && now.owner === shell.id) || null; }, { what: `the keys in the terminal of ${shell.id}` });
      await page.keyboard.type(`echo ${word}-$((40 + 2))\n`);
      await page.locator(`[data-owner="${shell.id}"] .xterm-rows`).getByText(`${word}-42`, { exact: true }).waitFor({ timeout: 20000 });
    };
    const [first, last] = [list[0], list.at(-1)];
    // Into the selected card's terminal, and out again onto its card with the focus toggle.
    await page.locator(`[data-owner="${last.id}"] [data-team-id]`).focus();
    await page.keyboard.press("Enter");
    await typeInto(last, "selected");
    await page.keyboard.press("Control+Shift+F");
    await until(() => onCard(last), { what: "the keys back on the card" });
    // Left by the keyboard, the terminal takes the keys again on Enter.
    await page.keyboard.press("Enter");
    await typeInto(last, "again");
    // Shift+Escape closes the card onto itself; Enter opens it with the keys in its terminal.
    await page.keyboard.press("Shift+Escape");
    await until(() => onCard(last), { what: "the keys on the closed card" });
    await page.keyboard.press("Enter");
    await typeInto(last, "reopened");
    // Another card, not selected: Enter selects it and its terminal takes the keys.
    await page.keyboard.press("Control+Shift+F");
    await until(() => onCard(last), { what: "the keys back on the last card" });
    await page.locator(`[data-owner="${first.id}"] [data-team-id]`).focus();
    await page.keyboard.press("Enter");
    await typeInto(first, "other");
  });

  test("every terminal's input is named after its card", async (t) => {
    const page = await openApp(t, { viewport: { width: 1280, height: 800 } });
    const list = await shellsUpTo(page, 3);
    for (const shell of list) {
      const input = page.locator(`[data-owner="${shell.id}"] .terminal-view textarea`);
      assert.equal(await input.getAttribute("aria-label"), `Terminal input for ${shell.role}`);
    }
    assert.equal(await page.getByRole("textbox", { name: "Terminal input", exact: true }).count(), 0);
  });

  test("the terminal's own background reaches the bottom of its card", async (t) => {
    const page = await openApp(t, { viewport: { width: 1280, height: 800 } });
    // The card opened last is centred.
    const shell = (await shellsUpTo(page, 1)).at(-1);
    const view = page.locator(`[data-owner="${shell.id}"] .terminal-view`);
    await restingBox(view);
    // Under the emulator's last row and above the view's padding, the colour painted is the view's.
    const colours = await view.evaluate((element) => {
      const box = element.getBoundingClientRect();
      const painted = (y) => {
        for (const hit of document.elementsFromPoint(box.x + box.width / 2, y)) {
          const colour = getComputedStyle(hit).backgroundColor;
          if (colour !== "rgba(0, 0, 0, 0)") return colour;
        }
        return null;
      };
      const padding = Number.parseFloat(getComputedStyle(element).paddingBottom);
      return { view: getComputedStyle(element).backgroundColor, bottom: painted(box.bottom - padding - 2) };
    });
    assert.equal(colours.bottom, colours.view);
  });
});

describe("a new terminal card beside the context panel", () => {
  test("at 1280×800 with three cards and the Browser section open, its buttons can be pressed", async (t) => {
    const page = await openApp(t, { viewport: { width: 1280, height: 800 } });
    const before = await shellsUpTo(page, 3);
    const panel = page.getByRole("complementary", { name: "Side panel" });
    const toggle = page.getByRole("button", { name: "Toggle context panel" });
    if ((await toggle.getAttribute("aria-expanded")) !== "true") await toggle.click();
    // Opening the cards showed a member's details in the panel.
    const back = panel.getByRole("button", { name: "Back to context" });
    if ((await back.count()) > 0) await back.click();
    await panel.getByRole("button", { name: /^Browser/ }).click();
    await restingBox(panel);
    const list = await shellsUpTo(page, before.length + 1);
    const card = page.locator(`[data-owner="${list.find((m) => !before.some((b) => b.id === m.id)).id}"]`);
    await restingBox(card);
    for (const name of ["Focus terminal", "Close terminal"]) {
      assert.ok(await pressable(card.getByRole("button", { name })), `${name} lies under something`);
    }
  });
});

describe("in a window where the context panel narrows", () => {
  for (const width of [1050, 980]) {
    test(`at ${width} px the fit centres the cards in the room the docked panel leaves`, async (t) => {
      const page = await openApp(t, { viewport: { width, height: 800 } });
      await shellsUpTo(page, 2);
      const panel = page.getByRole("complementary", { name: "Side panel" });
      const toggle = page.getByRole("button", { name: "Toggle context panel" });
      if ((await toggle.getAttribute("aria-expanded")) !== "true") await toggle.click();
      const beside = await restingBox(panel);
      const map = page.getByRole("region", { name: "Team map" });
      await map.getByRole("button", { name: "Fit to screen" }).click();
      const cards = await Promise.all((await page.locator("[data-owner]").all()).map((card) => restingBox(card)));
      const left = Math.min(...cards.map((b) => b.x));
      const right = Math.max(...cards.map((b) => b.x + b.width));
      const view = await restingBox(map);
      // The room ends a few pixels left of the panel, wherever the panel's width puts it.
      const middle = (view.x + beside.x) / 2;
      assert.ok(Math.abs((left + right) / 2 - middle) < 8, `the cards' centre ${(left + right) / 2} is not near ${middle}`);
    });
  }
});

describe("at 200 % zoom", () => {
  test("a card that takes the keyboard focus comes on screen", async (t) => {
    const page = await openApp(t, { viewport: { width: 640, height: 400 }, deviceScaleFactor: 2 });
    const list = await shellsUpTo(page, 3);
    const map = page.getByRole("region", { name: "Team map" });
    const view = await restingBox(map);
    for (const shell of list) {
      await page.locator(`[data-owner="${shell.id}"] [data-team-id]`).focus();
      await restingBox(page.locator(`[data-owner="${shell.id}"]`));
      // The card is larger than the view: its top left corner comes into view.
      const { box } = await focusInfo(page);
      assert.ok(box.x >= view.x && box.y >= view.y && box.x < view.x + view.width / 2 && box.y < view.y + view.height / 2, `the focused card is at ${JSON.stringify(box)}`);
      assert.deepEqual(await scrolledBoxes(page), []);
    }
  });
});

describe("ended shells", () => {
  test("the fit after ended shells pile up keeps the live card readable", async (t) => {
    const page = await openApp(t, { viewport: { width: 1280, height: 800 } });
    const old = await shellsUpTo(page, 7);
    // The newest shell is the live one, and its card the one opened last.
    const list = await shellsUpTo(page, old.length + 1);
    const live = list.find((shell) => !old.some((o) => o.id === shell.id));
    for (const shell of old) await ok("write_terminal", { id: shell.sessionId, data: "exit\n" });
    const ended = new Set(old.map((shell) => shell.sessionId));
    await until(async () => (await ok("list_terminals")).filter((s) => ended.has(s.id) && !s.running).length === ended.size || null, { what: "the shells ended" });
    // A resized window fits the map again, as some cards lie outside it.
    await page.setViewportSize({ width: 1200, height: 760 });
    const map = page.getByRole("region", { name: "Team map" });
    const card = await restingBox(page.locator(`[data-owner="${live.id}"]`));
    const zoom = Number.parseInt(await map.locator("[data-zoom-percent]").innerText(), 10);
    assert.ok(zoom >= 60, `the map zoomed out to ${zoom} %`);
    assert.ok(inside(card, await restingBox(map)), "the live card is not in view");
  });

  test("with live cards on both sides of ended shells, fits hold every live card at 1280×800, 1200×760 and 200 %, and a new terminal opens readable", async (t) => {
    const wide = await openApp(t, { viewport: { width: 1366, height: 800 } });
    // One live shell from before, seven more that end, and the newest live one.
    const existing = await shells();
    const running = new Set((await ok("list_terminals")).filter((s) => s.running).map((s) => s.id));
    const before = await shellsUpTo(wide, existing.length + 7);
    const ending = before.filter((shell) => !existing.some((e) => e.id === shell.id));
    const list = await shellsUpTo(wide, before.length + 1);
    const newest = list.find((shell) => !before.some((b) => b.id === shell.id));
    const endingIds = new Set(ending.map((shell) => shell.sessionId));
    const live = [...existing.filter((shell) => running.has(shell.sessionId)), newest];
    for (const shell of ending) await ok("write_terminal", { id: shell.sessionId, data: "exit\n" });
    await until(async () => (await ok("list_terminals")).filter((s) => endingIds.has(s.id) && !s.running).length === endingIds.size || null, { what: "the shells ended" });
    assert.ok(live.length >= 2 && live.some((shell) => shell.id === newest.id));

    /** The map's room beside the docked panel, when it is open. */
    const room = async (page) => {
      const view = await restingBox(page.getByRole("region", { name: "Team map" }));
      const panel = page.getByRole("complementary", { name: "Side panel" });
      const edge = (await panel.isVisible()) ? (await restingBox(panel)).x : view.x + view.width;
      return { ...view, width: Math.min(view.width, edge - view.x) };
    };
    const zoomOf = async (page) => Number.parseInt(await page.locator("[data-zoom-percent]").innerText(), 10);
    /** Every card of `cards` lies whole in the room beside the panel, none under the sidebar. */
    const inView = async (page, cards, what) => {
      const area = await room(page);
      for (const shell of cards) {
        const box = await restingBox(page.locator(`[data-owner="${shell.id}"]`));
        assert.ok(inside(box, area), `${what}: ${shell.role} at ${JSON.stringify(box)} is not in ${JSON.stringify(area)}`);
      }
    };
    const readable = async (page, cards, what) => {
      await inView(page, cards, what);
      const zoom = await zoomOf(page);
      assert.ok(zoom >= 60, `${what}: the map zoomed out to ${zoom} %`);
    };
    const fitToScreen = (page) => page.getByRole("region", { name: "Team map" }).getByRole("button", { name: "Fit to screen" }).click();

    // A window resized to 1280×800 fits again, as cards lie outside it; then 1200×760, where the
    // two live cards are held only below a readable zoom.
    for (const [width, height] of [[1280, 800], [1200, 760]]) {
      await wide.setViewportSize({ width, height });
      await inView(wide, live, `the fit of a window resized to ${width}×${height}`);
      await fitToScreen(wide);
      await inView(wide, live, `Fit to screen at ${width}×${height}`);
      await wide.screenshot({ path: join(ARTIFACTS, `team-map-keys-ended-${width}.png`) });
    }

    // At 200 % the newest card opens whole and readable, and the fit shows both live cards.
    const zoomed = await openApp(t, { viewport: { width: 640, height: 400 }, deviceScaleFactor: 2 });
    const map = zoomed.getByRole("region", { name: "Team map" });
    const opening = zoomed.locator(`[data-owner="${newest.id}"]`).getByRole("button", { name: "Open terminal" });
    await opening.waitFor();
    await opening.dispatchEvent("click");
    await zoomed.locator(`[data-owner="${newest.id}"] .terminal-view`).waitFor();
    await readable(zoomed, [newest], "the opened card at 200 %");
    // Beside the open panel and without it, the fit holds both live cards.
    const toggle = zoomed.getByRole("button", { name: "Toggle context panel" });
    await fitToScreen(zoomed);
    await inView(zoomed, live, "Fit to screen at 200 %");
    if ((await toggle.getAttribute("aria-expanded")) === "true") {
      await toggle.click();
      await until(async () => (await toggle.getAttribute("aria-expanded")) === "false", { what: "the panel closed" });
      await restingBox(zoomed.getByRole("complementary", { name: "Side panel" }));
      await fitToScreen(zoomed);
      await inView(zoomed, live, "Fit to screen at 200 % without the panel");
    }
    await zoomed.screenshot({ path: join(ARTIFACTS, "team-map-keys-ended-200.png") });
    const count = (await shells()).length;
    await map.getByRole("button", { name: "New terminal" }).click();
    await until(async () => (await shells()).length > count, { what: "the new shell" });
    const added = (await shells()).find((shell) => !list.some((l) => l.id === shell.id));
    await zoomed.locator(`[data-owner="${added.id}"] .terminal-view`).waitFor();
    await readable(zoomed, [added], "a new terminal at 200 %");
  });
});
