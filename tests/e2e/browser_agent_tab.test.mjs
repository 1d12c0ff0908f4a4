// An agent's tab in Chromium against the real vesk_ide and its browser engine host: an agent in a
// Vesk terminal opens a page through the hook hub's tool route, the worktree's tab list shows it
// with its picture and "Claude Code is working", the browser view shows who is in control, and
// the person takes the tab over and gives it back.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { mkdir, readFile, writeFile } from "node:fs/promises";
import http from "node:http";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { agentToolCall, awaitFile } from "./lib/agent-calls.mjs";
import { openTabList } from "./lib/browser-tabs.mjs";
import { launchChromium } from "./lib/chromium.mjs";
import { repositoryWithOneCommit } from "./lib/git.mjs";
import { freshFolders, installBrowserEngine, installCallSocket, startVesk, until } from "./lib/vesk.mjs";

let browser;
let vesk;
let server;
let folders;
let repo;
let out;
// The page says "Done" once the test lets it; the agent waits for that text.
let done = false;

before(async () => {
  server = http.createServer((request, response) => {
    if (request.url === "/done") return response.writeHead(200, { "content-type": "text/plain" }).end(done ? "Done" : "");
    response.writeHead(200, { "content-type": "text/html" }).end(`<!doctype html><title>Shop</title>
<body style="background: rgb(40, 120, 220)"><p id="state">Waiting</p>
<script>setInterval(async () => { const text = await (await fetch("/done")).text(); if (text) document.getElementById("state").textContent = text; }, 100);</script>`);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  folders = await freshFolders();
  await installBrowserEngine(folders);
  repo = join(folders.root, "project");
  repositoryWithOneCommit(repo);
  out = join(folders.root, "out");
  await mkdir(out);
  await writeFile(
    join(folders.root, "agent.sh"),
    agentToolCall("browser_navigate", { url: `http://127.0.0.1:${server.address().port}/shop` }, join(out, "navigate.json")) +
      awaitFile(join(out, "go")) +
      agentToolCall("browser_wait", { text: "Done", timeoutMs: 30000 }, join(out, "wait.json")),
  );
  await writeFile(join(folders.home, "config.json"), JSON.stringify({ terminal: { shell: "/bin/sh", confirmClose: false } }));
  vesk = await startVesk({ folders, env: { VESK_HEADLESS: "1", SHELL: "/bin/sh" } });
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  await vesk?.dispose();
  server?.close();
});

test("the agent's tab is listed with its picture while it works, shows who is in control, and is taken over and given back", async () => {
  const side = await browser.newPage();
  await side.goto(`${vesk.address}/`);
  await installCallSocket(side, vesk.token, "agent-tab-test");
  const ok = async (cmd, args = {}) => {
    const reply = await side.evaluate(([cmd, args]) => window.__veskCall(cmd, args), [cmd, args]);
    assert.equal(reply.ok, true, `${cmd}: ${JSON.stringify(reply.error)}`);
    return reply.data;
  };
  await ok("add_repo", { path: repo, folderId: null });
  await ok("create_terminal", { worktreePath: repo, cols: 80, rows: 24, command: `sh ${join(folders.root, "agent.sh")}` });
  await until(() => existsSync(join(out, "navigate.json")), { what: "the agent's first call", timeout: 60000 });
  assert.match(await readFile(join(out, "navigate.json"), "utf8"), /Waiting/);

  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(`${vesk.address}/#token=${vesk.token}`);
  const panel = await openTabList(page);

  // The worktree's one tab, the agent's, with the page's picture.
  const tab = panel.getByRole("listitem").filter({ hasText: "Shop" });
  await tab.getByText("Agent's tab").waitFor();
  await panel.getByText("1 tab", { exact: true }).waitFor();
  await until(async () => (await tab.locator("img").count()) === 1, { what: "the tab's picture" });
  assert.match(await tab.locator("img").getAttribute("src"), /^data:image\/png;base64,iVBOR/);

  await tab.getByRole("button", { name: /^Shop http/ }).click();
  const toolbar = page.getByRole("toolbar", { name: "Browser" });
  await toolbar.getByRole("button", { name: "Take over this tab" }).waitFor();

  // While the agent waits on the page it is working, and in control of the shown tab. The view's
  // tab picker lists the tab as the panel did.
  await writeFile(join(out, "go"), "");
  await toolbar.getByRole("button", { name: "Select browser tab" }).click();
  const picked = page.getByRole("listitem").filter({ hasText: "Shop" });
  await picked.getByText("Claude Code is working").waitFor();
  await toolbar.getByRole("status").filter({ hasText: /^Claude Code is in control · / }).waitFor();
  done = true;
  await until(() => existsSync(join(out, "wait.json")), { what: "the agent's wait to end" });
  assert.match(await readFile(join(out, "wait.json"), "utf8"), /The text appeared: Done/);

  // The person takes the tab and gives it back.
  await toolbar.getByRole("button", { name: "Take over this tab" }).click();
  await toolbar.getByRole("button", { name: "Give back to the agent" }).waitFor();
  await picked.getByText("You are using this tab").waitFor();
  assert.equal((await ok("browser_pages"))[0].holder, "person");
  await toolbar.getByRole("button", { name: "Give back to the agent" }).click();
  await toolbar.getByRole("button", { name: "Take over this tab" }).waitFor();
  await until(async () => (await picked.getByText("You are using this tab").count()) === 0, { what: "the tab given back" });
  assert.notEqual((await ok("browser_pages"))[0].holder, "person");
  await page.close();
  await side.close();
});
