// The note text field in Debian's Chromium against the real vesk_ide: a note written with the
// formatting toolbar is saved as Markdown, a link goes through the link form, Escape stays in the
// field and Ctrl+Enter submits, a note the visual editor would change opens as plain Markdown, and a
// click on a note card's text leaves the selection where a click beside it selects the note.
import assert from "node:assert/strict";
import { mkdir, writeFile } from "node:fs/promises";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { bridgePage, launchChromium } from "./lib/chromium.mjs";
import { ARTIFACTS, freshFolders, startVesk, until } from "./lib/vesk.mjs";
import { git, repositoryWithOneCommit } from "./lib/git.mjs";

let browser;
let vesk;
let page;
let ok;
let repo;

before(async () => {
  browser = await launchChromium();
  await mkdir(ARTIFACTS, { recursive: true });
  const folders = await freshFolders();
  repo = join(folders.root, "project");
  repositoryWithOneCommit(repo);
  vesk = await startVesk({ folders, env: { VESK_HEADLESS: "1", HOME: folders.home } });
  ({ ok } = await bridgePage(browser, vesk, "team-notes-test"));
  await ok("add_repo", { path: repo, folderId: null });
  page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await page.goto(`${vesk.address}/#token=${vesk.token}`);
  await map().waitFor();
});

after(async () => {
  await browser?.close();
  await vesk?.dispose().catch(() => {});
});

const map = () => page.getByRole("region", { name: "Team map" });
const owner = (key) => page.locator(`[data-owner="${key}"]`);
const savedBody = async (name) => (await ok("team_snapshot", {})).notes.find((n) => n.name === name)?.body;

/** Opens the map's new-note dialog with a name filled in and the focus in the note text. */
async function newNote(name) {
  await map().getByRole("button", { name: "New note" }).click();
  const dialog = page.getByRole("dialog", { name: "New note" });
  await dialog.getByLabel("Note name").fill(name);
  await dialog.getByLabel("Note name").press("Enter");
  const text = dialog.getByRole("textbox", { name: "Note text" });
  await until(() => text.evaluate((el) => el === document.activeElement && el.isContentEditable), { what: "the focus in the visual editor" });
  return { dialog, text, tool: (label) => dialog.getByRole("toolbar", { name: "Note formatting" }).getByRole("button", { name: label, exact: true }) };
}

const focused = (locator) => locator.evaluate((el) => el === document.activeElement);

describe("the note text field", () => {
  test("toolbar formatting is saved as Markdown; Escape stays in the field and Ctrl+Enter submits", async () => {
    const { dialog, text, tool } = await newNote("Checks");
    await page.keyboard.type("Intro ");
    await tool("Bold").click();
    assert.equal(await tool("Bold").getAttribute("aria-pressed"), "true");
    assert.equal(await focused(text), true, "the toolbar press leaves the focus in the text");
    await page.keyboard.type("loud");
    await tool("Bold").click();
    await page.keyboard.press("Enter");
    await tool("Checklist").click();
    await page.keyboard.type("first task");
    assert.equal(await tool("Checklist").getAttribute("aria-pressed"), "true");
    assert.equal(await tool("Redo").isDisabled(), true);
    assert.equal(await tool("Undo").isDisabled(), false);

    await page.screenshot({ path: join(ARTIFACTS, "team-notes-toolbar.png") }).catch(() => {});
    await page.keyboard.press("Escape");
    assert.equal(await dialog.isVisible(), true, "Escape in the field leaves the dialog open");
    await page.keyboard.press("Control+Enter");
    await dialog.waitFor({ state: "detached" });
    assert.equal(await until(() => savedBody("Checks")), "Intro **loud**\n\n- [ ] first task");

    // Reopened, the visual editor shows it without changing it.
    await map().getByRole("button", { name: "Fit to screen" }).click();
    await owner("note:Checks").getByRole("button", { name: "Edit note" }).click();
    const editor = page.getByRole("textbox", { name: "Note Checks", exact: true });
    await editor.locator("strong", { hasText: "loud" }).waitFor();
    assert.equal(await editor.locator('ul[data-type="taskList"] li').count(), 1);
    assert.equal(await page.getByText("Unsaved draft").count(), 0);
    await page.getByRole("button", { name: "Cancel", exact: true }).click();
  });

  test("a link is applied, reopened with its address and removed through the link form", async () => {
    const { dialog, text, tool } = await newNote("Links");
    // The link form gives the keyboard back to the text once it has closed; keys wait for that.
    const backInText = async () => {
      await address.waitFor({ state: "detached" });
      await until(async () => (await focused(text)) || null, { what: "the focus back in the text", timeout: 5000 });
    };
    await page.keyboard.type("docs");
    await page.keyboard.press("Shift+Home");
    await tool("Link").click();
    const address = dialog.getByRole("textbox", { name: "Link address" });
    assert.equal(await focused(address), true);
    const apply = dialog.getByRole("button", { name: "Apply" });
    for (const refused of ["ftp://example.com", "https://two words", "https://"]) {
      await address.fill(refused);
      assert.equal(await apply.isDisabled(), true, refused);
    }
    await address.fill("HTTPS://example.com/docs");
    await address.press("Enter");
    await backInText();

    // A link over nothing selected is its own address as text.
    await page.keyboard.press("End");
    await page.keyboard.type(" and ");
    await tool("Link").click();
    await address.fill("mailto:team@example.com");
    await apply.click();
    await backInText();
    await page.keyboard.type(" or ");
    await tool("Link").click();
    await address.fill("https://gone.example");
    await apply.click();
    await backInText();

    // Inside the last link the form opens with its address and removes it whole.
    await page.keyboard.press("ArrowLeft");
    await tool("Link").click();
    assert.equal(await address.inputValue(), "https://gone.example");
    await dialog.getByRole("button", { name: "Remove link" }).click();
    await address.waitFor({ state: "detached" });

    await dialog.getByRole("button", { name: "Create note" }).click();
    await dialog.waitFor({ state: "detached" });
    assert.equal(
      await until(() => savedBody("Links")),
      "[docs](HTTPS://example.com/docs) and [mailto:team@example.com](mailto:team@example.com) or https://gone.example",
    );
  });

  test("an agent's note renders as Markdown whose link and image never load in the page", async () => {
    // A site on loopback counts every request the page would make to it.
    const requests = [];
    const site = createServer((request, response) => {
      requests.push(request.url);
      response.end("site");
    });
    await new Promise((resolve) => site.listen(0, "127.0.0.1", resolve));
    const base = `http://127.0.0.1:${site.address().port}`;
    try {
      const body = `Read [the plan](${base}/plan) first.\n\n![chart](${base}/chart.png)\n\n- [ ] todo item\n\n| step | owner |\n|---|---|\n| build | Lead |\n`;
      await ok("team_note_save", { worktree: repo, name: "Agent notes", expected: null, content: body });
      await map().getByRole("button", { name: "Fit to screen" }).click();
      await owner("note:Agent notes").getByRole("button", { name: "Show note details" }).click();
      const text = page.getByRole("complementary", { name: "Side panel" }).getByRole("region", { name: "Note text" });
      await text.getByRole("table").waitFor();
      assert.equal(await text.locator("input[type=checkbox]").count(), 1);
      assert.equal(await text.locator("[href], img").count(), 0);
      await text.getByText("chart", { exact: true }).waitFor();
      const address = page.url();
      await text.getByText("the plan").click();
      await new Promise((resolve) => setTimeout(resolve, 500));
      assert.equal(page.url(), address);
      assert.deepEqual(requests, []);
      await page.screenshot({ path: join(ARTIFACTS, "team-notes-markdown.png") }).catch(() => {});
    } finally {
      site.close();
    }
  });

  test("a click on a note card's text leaves the selection; a click on its name selects the note", async () => {
    await ok("team_note_save", { worktree: repo, name: "Card note", expected: null, content: "Read the words, select them." });
    await map().getByRole("button", { name: "Fit to screen" }).click();
    const card = owner("note:Card note").getByRole("group", { name: "Note Card note" });
    await card.getByText("Read the words").click();
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal(await card.getAttribute("data-selected"), null);
    await card.getByText("Card note", { exact: true }).click();
    await until(async () => (await card.getAttribute("data-selected")) === "true", { what: "the note selected" });
    await page.screenshot({ path: join(ARTIFACTS, "team-notes-card-selected.png") }).catch(() => {});
  });

  test("a note with a table opens as plain Markdown with the notice, its text unchanged", async () => {
    const table = "Plan:\n\n| step | owner |\n|---|---|\n| build | Lead |\n";
    await ok("team_note_save", { worktree: repo, name: "Table", expected: null, content: table });
    await map().getByRole("button", { name: "Fit to screen" }).click();
    await owner("note:Table").getByRole("button", { name: "Edit note" }).click();
    const field = page.getByRole("textbox", { name: "Note Table", exact: true });
    await page.getByRole("status").filter({ hasText: "This Markdown has formatting the visual editor cannot preserve." }).waitFor();
    await page.screenshot({ path: join(ARTIFACTS, "team-notes-source.png") }).catch(() => {});
    assert.equal(await field.evaluate((el) => el.tagName), "TEXTAREA");
    assert.equal(await field.inputValue(), table);
    assert.equal(await page.getByRole("button", { name: "Visual editor" }).getAttribute("aria-pressed"), "true");
    assert.equal(await page.getByText("Unsaved draft").count(), 0);

    // Back to the visual editor it falls back again; an edit in the text is saved as typed.
    await page.getByRole("button", { name: "Visual editor" }).click();
    await page.getByRole("status").filter({ hasText: "This Markdown has formatting" }).waitFor();
    await field.press("End");
    await field.press("Control+End");
    await page.keyboard.type("| test | Worker |\n");
    await field.press("Control+Enter");
    assert.equal(await until(async () => ((await savedBody("Table")) !== table ? savedBody("Table") : null)), `${table}| test | Worker |\n`);
  });
});
