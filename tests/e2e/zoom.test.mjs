// The main screens at 200 % zoom, in Chromium against the real vesk_ide: a 1280×800 window at 200 %
// gives the page 640×400 CSS pixels at two device pixels each. Nothing covers a control (the point at
// its centre hits the control), the change list keeps rows in view, the team map keeps the zoom the
// person chose, and the folder chooser's buttons stay clear of its list. At 1280×800 the closed side
// panel's toggle stays clear of the diff's buttons.
import assert from "node:assert/strict";
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { overlaps, restingBox } from "./lib/boxes.mjs";
import { appPage, bridgePage, launchChromium } from "./lib/chromium.mjs";
import { repositoryWithOneCommit } from "./lib/git.mjs";
import { freshFolders, startVesk, until } from "./lib/vesk.mjs";

const ZOOMED = { viewport: { width: 640, height: 400 }, deviceScaleFactor: 2 };
const CHANGED = ["alpha.txt", "beta.txt", "gamma.txt", "delta.txt", "README.md"];

let browser;
let vesk;
let ok;
let repo;

before(async () => {
  browser = await launchChromium();
  const folders = await freshFolders();
  repo = join(folders.root, "project");
  repositoryWithOneCommit(repo);
  await writeFile(join(repo, "README.md"), "hello\nworld\n");
  for (const name of CHANGED.slice(0, -1)) await writeFile(join(repo, name), `${name}\n`);
  // The folder chooser starts at home: a few folders to list.
  const me = join(folders.root, "me");
  for (const name of ["code", "docs", "music", "notes", "photos"]) await mkdir(join(me, name), { recursive: true });
  await writeFile(join(folders.home, "config.json"), JSON.stringify({ terminal: { shell: "/bin/bash", confirmClose: false } }));
  vesk = await startVesk({ folders, env: { VESK_HEADLESS: "1", SHELL: "/bin/bash", HOME: me, VESK_FAKE_DIALOG: undefined } });
  ({ ok } = await bridgePage(browser, vesk, "zoom-test"));
  await ok("add_repo", { path: repo, folderId: null });
});

after(async () => {
  await browser?.close();
  await vesk?.dispose().catch(() => {});
});

/** A fresh page of the app with its one project's worktree selected and the side panel closed. */
async function openApp(t, size) {
  const page = await appPage(browser, vesk, t, "zoom", size);
  await page.getByRole("region", { name: "Team map" }).waitFor();
  return page;
}

const panel = (page) => page.getByRole("complementary", { name: "Side panel" });

/** Opens or closes the docked side panel and waits for it to stop sliding. */
async function setPanel(page, open) {
  const toggle = page.getByRole("button", { name: "Toggle context panel" });
  if ((await toggle.getAttribute("aria-expanded")) !== String(open)) await toggle.click();
  await restingBox(panel(page));
  await restingBox(toggle);
}

/**
 * What lies over each control instead of it: an empty list when the points at its centre and just
 * inside the middle of each of its edges all hit the control (itself or a descendant), else one line
 * per control that is covered, clipped or outside the window.
 */
async function coveredControls(controls, { scroll }) {
  const problems = [];
  for (const control of await controls.all()) {
    if (scroll) await control.scrollIntoViewIfNeeded();
    await restingBox(control);
    const problem = await control.evaluate((element) => {
      const describe = (node) => {
        if (!node) return "nothing (outside the window)";
        const label = node.getAttribute?.("aria-label") ?? node.textContent?.trim().slice(0, 30) ?? "";
        return `<${node.tagName.toLowerCase()}${node.className ? ` class="${String(node.className).slice(0, 60)}"` : ""}> ${label}`;
      };
      const box = element.getBoundingClientRect();
      const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
      const points = [[x, y], [box.left + 2, y], [box.right - 2, y], [x, box.top + 2], [x, box.bottom - 2]];
      for (const [px, py] of points) {
        const hit = document.elementFromPoint(px, py);
        if (hit !== null && element.contains(hit)) continue;
        const name = element.getAttribute("aria-label") ?? element.textContent?.trim() ?? element.tagName;
        return `${name} at ${Math.round(px)},${Math.round(py)} is under ${describe(hit)}`;
      }
      return null;
    });
    if (problem) problems.push(problem);
  }
  return problems;
}

/** Every control is uncovered, where it is or, with `scroll`, once scrolled into view (up or down). */
async function assertUncovered(controls, what, { scroll = false } = {}) {
  const problems = await coveredControls(controls, { scroll });
  assert.ok((await controls.count()) > 0, `${what}: no controls found`);
  assert.deepEqual(problems, [], `${what}: ${problems.join("; ")}`);
}

/** How many of the list's rows lie wholly within the part of the list that is in view. */
async function rowsInView(list) {
  return list.evaluate((tree) => {
    // The window, cut down by every scrolling box around the tree.
    const view = { top: 0, bottom: innerHeight };
    for (let box = tree; box; box = box.parentElement) {
      if (getComputedStyle(box).overflowY === "visible") continue;
      const rect = box.getBoundingClientRect();
      view.top = Math.max(view.top, rect.top);
      view.bottom = Math.min(view.bottom, rect.bottom);
    }
    return [...tree.querySelectorAll("[role=treeitem]")].filter((row) => {
      const box = row.getBoundingClientRect();
      return box.height > 0 && box.top >= view.top - 0.5 && box.bottom <= view.bottom + 0.5;
    }).length;
  });
}

const zoomPercent = async (page) => Number.parseInt(await page.locator("[data-zoom-percent]").innerText(), 10);

describe("at 200 % zoom", () => {
  test("the team map's controls stay clear of the side panel and its toggle, and the map keeps the person's zoom", async (t) => {
    const page = await openApp(t, ZOOMED);
    const map = page.getByRole("region", { name: "Team map" });
    const controls = () => map.getByRole("button").filter({ visible: true }).and(map.locator(":not([data-owner] *)"));
    await setPanel(page, true);
    await assertUncovered(map.getByRole("toolbar", { name: "Team actions" }).getByRole("button"), "the team actions beside the open panel");

    // A new terminal on an empty map is the first thing the map fits: the card shows whole beside
    // the panel, at a readable zoom, its title and buttons clear of the toolbar and the panel.
    await map.getByRole("button", { name: "New terminal" }).click();
    const shell = await until(async () => (await ok("team_snapshot")).members.find((m) => m.worktree === repo && m.sessionId), { what: "the shell's card" });
    const card = page.locator(`[data-owner="${shell.id}"]`);
    await card.locator(".terminal-view").waitFor();
    const opened = await restingBox(card);
    const view = await restingBox(map);
    const first = await zoomPercent(page);
    assert.ok(first >= 60, `the map fitted itself to ${first} %`);
    assert.ok(opened.x >= view.x, `the card's title starts left of the map, at ${opened.x}`);
    const beside = await restingBox(panel(page));
    assert.ok(opened.x + opened.width <= beside.x, `the card at ${JSON.stringify(opened)} (zoom ${first} %) ends under the panel at ${beside.x}`);
    const bar = await restingBox(map.getByRole("toolbar", { name: "Team actions" }));
    assert.ok(opened.y >= bar.y + bar.height, "the card's header lies under the toolbar");
    await assertUncovered(card.getByRole("button", { name: /^(Focus|Close) terminal$/ }), "the new card's buttons");
    for (const open of [true, false]) {
      await setPanel(page, open);
      await assertUncovered(controls(), `the map's controls with the panel ${open ? "open" : "closed"}`);
    }

    // The person zooms in; a member added elsewhere brings no automatic fit below that.
    await map.getByRole("button", { name: "Zoom in" }).click();
    const chosen = await zoomPercent(page);
    assert.ok(chosen > first);
    for (const role of ["Planner", "Coder", "Tester"]) {
      const member = await ok("team_add_member", {
        member: { kind: "agent", role, orchestrator: false, task: "", acceptance: "", dependsOn: [], worktree: repo },
      });
      await restingBox(page.locator(`[data-owner="${member.id}"]`));
    }
    // Closing the only open terminal fits everything again, still at the person's zoom. (At that
    // zoom the card is wider than the view: its button is off screen.)
    await page.locator(`[data-owner="${shell.id}"]`).getByRole("button", { name: "Close terminal" }).dispatchEvent("click");
    await page.locator(`[data-owner="${shell.id}"] .terminal-view`).waitFor({ state: "detached" });
    await restingBox(map.locator("[data-owner]").first());
    assert.ok((await zoomPercent(page)) >= chosen, `the map went from ${chosen} % to ${await zoomPercent(page)} %`);
  });

  test("the change list keeps rows in view and the diff's buttons stay clear of the side panel", async (t) => {
    const page = await openApp(t, ZOOMED);
    await setPanel(page, true);
    await panel(page).getByRole("button", { name: /^Changes/ }).click();
    // The change list: one tree a section.
    const tree = panel(page).locator("div:has(> [role=group] > [role=tree])").first();
    await tree.getByRole("treeitem", { name: "README.md, modified" }).waitFor();
    assert.ok((await rowsInView(tree)) >= 3, `${await rowsInView(tree)} rows of the compact list in view`);
    await assertUncovered(panel(page).getByRole("button").filter({ visible: true }).and(panel(page).locator(":not([role=tree] *)")), "the compact panel's controls", { scroll: true });

    await tree.getByRole("treeitem", { name: "README.md, modified" }).click();
    const toolbar = page.getByRole("toolbar", { name: "File view" });
    await toolbar.getByRole("button", { name: "Stage file" }).waitFor();
    await assertUncovered(toolbar.getByRole("button"), "the diff's buttons beside the open panel");

    await panel(page).getByRole("button", { name: "Open Changes in workspace" }).click();
    const expanded = page.locator("div:has(> [role=group] > [role=tree])").first();
    await expanded.getByRole("treeitem", { name: "README.md, modified" }).waitFor();
    await toolbar.getByRole("button", { name: "Stage file" }).waitFor();
    assert.ok((await rowsInView(expanded)) >= 3, `${await rowsInView(expanded)} rows of the expanded list in view`);
    await assertUncovered(toolbar.getByRole("button"), "the diff's buttons beside the expanded list");
  });

  test("the folder chooser's buttons stay clear of its list", async (t) => {
    const page = await openApp(t, ZOOMED);
    // The window is too narrow for the projects panel beside the page: it opens as a drawer.
    await page.getByRole("navigation", { name: "Primary navigation" }).getByRole("button", { name: "Projects" }).click();
    await page.getByRole("button", { name: "Add to workspace" }).click();
    await page.getByRole("menuitem", { name: "Add project" }).click();
    await page.getByRole("dialog", { name: "Add project" }).getByRole("button", { name: /Browse project/ }).click();
    const chooser = page.getByRole("dialog", { name: "Choose a folder" });
    const list = chooser.getByRole("region", { name: /^Folders in / });
    await list.getByRole("button", { name: "code", exact: true }).waitFor();
    const listBox = await restingBox(list);
    for (const name of ["Cancel", "Choose this folder"]) {
      const box = await restingBox(chooser.getByRole("button", { name, exact: true }));
      assert.ok(!overlaps(box, listBox), `${name} overlaps the list: ${JSON.stringify({ box, listBox })}`);
    }
    assert.ok(listBox.height >= 3 * 24, `the list is ${listBox.height} px high`);
    await assertUncovered(chooser.getByRole("button").filter({ visible: true }).and(chooser.locator(":not(section *)")), "the chooser's buttons");
    await assertUncovered(chooser.getByRole("checkbox"), "the chooser's hidden-folders switch");
  });
});

describe("at 1280×800", () => {
  test("the closed side panel's toggle stays clear of the diff's buttons", async (t) => {
    const page = await openApp(t, { viewport: { width: 1280, height: 800 } });
    await setPanel(page, true);
    await panel(page).getByRole("button", { name: /^Changes/ }).click();
    await panel(page).getByRole("treeitem", { name: "README.md, modified" }).click();
    const toolbar = page.getByRole("toolbar", { name: "File view" });
    await toolbar.getByRole("button", { name: "Stage file" }).waitFor();
    for (const open of [true, false]) {
      await setPanel(page, open);
      await assertUncovered(toolbar.getByRole("button"), `the diff's buttons with the panel ${open ? "open" : "closed"}`);
    }
  });
});
