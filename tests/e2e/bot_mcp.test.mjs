// A bot's MCP servers in Chromium over the real program: the details row adds server-everything by
// command and by URL and tests it, the server dialog of the Tools tab keeps a "tools" rule chosen
// from a test's tools, and in the chat a call held by the gate is refused, then approved once, after
// the activity panel's button for it has focused its card.
// The bot answers through the fake Claude CLI, which runs the turn's gate hook and, when it allows
// the call, calls server-filesystem's write_file.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdir, readFile, realpath, writeFile } from "node:fs/promises";
import { createServer, connect } from "node:net";
import { join, resolve } from "node:path";
import { after, before, describe, test } from "node:test";
import { launchChromium } from "./lib/chromium.mjs";
import { ARTIFACTS, freshFolders, installCallSocket, startVesk, until } from "./lib/vesk.mjs";

const REPO = resolve(import.meta.dirname, "../..");
const EVERYTHING = join(REPO, "testing/mcp_servers/node_modules/@modelcontextprotocol/server-everything/dist/index.js");
const FILESYSTEM = join(REPO, "testing/mcp_servers/node_modules/@modelcontextprotocol/server-filesystem/dist/index.js");
const HELD = "deny: This call needs the person's approval, so it did not run. Vesk has asked them in this conversation. Do not retry it until they approve.";

let vesk;
let browser;
let page;
let side;
let everything;
let everythingPort;
let written;

const call = (target, cmd, args) => target.evaluate(([c, a]) => window.__veskCall(c, a), [cmd, args]);
async function ok(cmd, args) {
  const answer = await call(side, cmd, args);
  assert.equal(answer.ok, true, `${cmd}: ${JSON.stringify(answer.error)}`);
  return answer.data;
}

function freePort() {
  return new Promise((done) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

const accepts = (port) =>
  new Promise((done) => {
    const socket = connect(port, "127.0.0.1");
    socket.on("connect", () => {
      socket.destroy();
      done(true);
    });
    socket.on("error", () => done(false));
  });

before(async () => {
  const folders = await freshFolders();
  const bot = join(folders.home, "bots", "ana");
  await mkdir(bot, { recursive: true, mode: 0o700 });
  await writeFile(join(folders.home, "config.json"), JSON.stringify({ terminal: { ptyDaemon: false } }));
  await writeFile(join(bot, "bot.json"), JSON.stringify({ name: "Ana" }), { mode: 0o600 });
  await writeFile(join(bot, "INSTRUCTIONS.md"), "Be brief.");
  const work = join(await realpath(folders.root), "work");
  await mkdir(work);
  await writeFile(join(bot, "mcp.json"), JSON.stringify({ mcpServers: { fs: { command: "node", args: [FILESYSTEM, work] } } }), { mode: 0o600 });
  written = join(work, "a.txt");
  const script = join(folders.root, "script.txt");
  await writeFile(script, `@pretool mcp__fs__write_file ${JSON.stringify({ path: written, content: "x" })}\n`);

  everythingPort = await freePort();
  everything = spawn("node", [EVERYTHING, "streamableHttp"], { env: { ...process.env, PORT: String(everythingPort) }, stdio: "ignore", detached: true });
  await until(() => accepts(everythingPort), { what: "server-everything over HTTP", timeout: 30000 });

  vesk = await startVesk({
    folders,
    env: {
      VESK_HEADLESS: "1",
      HOME: folders.home,
      SHELL: "/bin/sh",
      PATH: `${join(REPO, "testing/fake_claude")}:${process.env.PATH}`,
      FAKE_CLAUDE_SCRIPT: script,
    },
  });
  browser = await launchChromium();
  side = await browser.newPage();
  await side.goto(`${vesk.address}/`);
  await installCallSocket(side, vesk.token, "main");
  page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await openAna();
});

after(async () => {
  await browser?.close();
  if (everything) process.kill(-everything.pid, "SIGTERM");
  if (vesk) await vesk.dispose();
});

async function openAna({ reload = false } = {}) {
  if (reload) await page.reload();
  else await page.goto(`${vesk.address}/#token=${vesk.token}`);
  await page.getByRole("navigation", { name: "Primary navigation" }).getByRole("button", { name: "Bots" }).click();
  await page.getByRole("region", { name: "Bots" }).getByRole("button", { name: "Ana", exact: true }).click();
}

const log = () => page.getByRole("log", { name: "Conversation with Ana" });
const card = () => page.getByRole("region", { name: "Wants to run a tool that needs your answer" });

async function send(text) {
  const composer = page.getByRole("textbox", { name: "Message Ana" });
  await composer.fill(text);
  await composer.press("Enter");
}

describe("a bot's MCP servers", () => {
  test("a held call's card shows the exact call; Refuse runs nothing, an approval lets the re-run pass once", async () => {
    await send("write it");
    await card().waitFor();
    // The cards above the composer take at most min(9 rem, 35 %) of the conversation's height and scroll.
    const strip = await card().evaluate((element) => {
      let box = element;
      while (box.parentElement && getComputedStyle(box).overflowY !== "auto") box = box.parentElement;
      return { height: box.getBoundingClientRect().height, scrolls: box.scrollHeight > box.clientHeight, page: window.innerHeight };
    });
    assert.ok(strip.height <= Math.min(144, 0.35 * strip.page) + 0.5, JSON.stringify(strip));
    assert.ok(strip.scrolls, JSON.stringify(strip));
    const text = await card().textContent();
    assert.match(text, /fs · Connection [0-9a-f]+/);
    assert.ok(text.includes("node"), text);
    assert.ok(text.includes("write_file"), text);
    assert.equal(await card().getByLabel("Exact arguments").textContent(), JSON.stringify({ path: written, content: "x" }, null, 2));
    await log().getByText(HELD).waitFor();

    await card().getByRole("button", { name: "Refuse" }).click();
    await card().waitFor({ state: "detached" });
    assert.equal(existsSync(written), false);
    const threads = await ok("bots_threads", { id: "ana" });
    const conversation = { kind: "thread", id: threads[0].id };
    assert.deepEqual(await ok("bots_mcp_pending", { bot: "ana", conversation }), []);
    const afterRefusal = (await ok("bots_conversation", { id: "ana", thread: threads[0].id })).length;

    await send("write it again");
    await card().waitFor();
    await until(async () => (await ok("bots_conversation", { id: "ana", thread: threads[0].id })).length === afterRefusal + 2, { what: "the second held reply" });

    // On a narrow page the work panel is an overlay: the held call's button closes it and focuses the card.
    await page.setViewportSize({ width: 720, height: 900 });
    await page.getByRole("button", { name: "Follow work: 1 needs your attention" }).click();
    const sheet = page.getByRole("dialog", { name: "Bot workspace" });
    await sheet.getByRole("button", { name: "Go to tool approval: write_file" }).click();
    await sheet.waitFor({ state: "detached" });
    await until(() => card().evaluate((element) => element === document.activeElement), { what: "the held call's card focused" });
    await page.setViewportSize({ width: 1400, height: 900 });

    await card().getByRole("button", { name: "Approve this call" }).click();
    await card().waitFor({ state: "detached" });
    await log().getByText("allow: The person approved this exact call.").waitFor();
    assert.equal(await readFile(written, "utf8"), "x");
  });

  test("the details row adds server-everything by command and by URL and tests it", async () => {
    await page.getByRole("button", { name: "Configuration: Ana" }).click();
    const details = page.getByRole("dialog", { name: "Configuration" });
    await details.getByRole("button", { name: /^MCP servers.*1 configured/ }).click();
    const servers = page.getByRole("dialog", { name: "MCP servers" });
    await servers.getByText("Starts node", { exact: true }).first().waitFor();

    const add = async (type, fill) => {
      await servers.getByRole("button", { name: "Add server" }).click();
      const dialog = page.getByRole("dialog", { name: "Add MCP server" });
      await dialog.getByRole("radio", { name: type }).click();
      // The chosen type is drawn apart from the others (the pointer away from them).
      await page.mouse.move(0, 0);
      const styleOf = async (name) => dialog.getByRole("radio", { name }).evaluate((e) => `${getComputedStyle(e).backgroundColor} ${getComputedStyle(e).borderColor}`);
      const others = ["By URL", "By command", "Import JSON"].filter((name) => name !== type);
      assert.notEqual(await styleOf(type), await styleOf(others[0]));
      assert.equal(await styleOf(others[0]), await styleOf(others[1]));
      await fill(dialog);
      return dialog;
    };
    const save = async (dialog) => {
      await dialog.getByRole("button", { name: "Review connection" }).click();
      const review = page.getByRole("dialog", { name: "Review MCP connection" });
      await review.getByRole("button", { name: "Save server" }).click();
      await review.waitFor({ state: "detached" });
    };
    await save(
      await add("By command", async (d) => {
        await d.getByRole("textbox", { name: "Name" }).fill("every");
        await d.getByRole("textbox", { name: "Executable" }).fill("node");
        await d.getByRole("textbox", { name: "Arguments" }).fill(`${EVERYTHING}\nstdio`);
      }),
    );
    await save(
      await add("By URL", async (d) => {
        await d.getByRole("textbox", { name: "Name" }).fill("web");
        await d.getByRole("textbox", { name: "Server URL" }).fill(`http://127.0.0.1:${everythingPort}/mcp`);
      }),
    );
    await servers.getByText(`Calls http://127.0.0.1:${everythingPort}`).waitFor();
    for (const name of ["every", "web"]) {
      const button = servers.getByRole("button", { name: `Test connection: ${name}` });
      await button.click();
      // While the program starts for its test, the section's other controls wait.
      if (name === "every" && (await button.textContent()) === "Testing…") {
        for (const other of ["Remove every", "Test connection: web", "Add server", "Done"]) assert.equal(await servers.getByRole("button", { name: other }).isDisabled(), true, other);
        await page.screenshot({ path: join(ARTIFACTS, "bot-mcp-testing.png") });
      }
      await servers.getByText(/^Connected · \d+ tools$/).nth(name === "every" ? 0 : 1).waitFor({ timeout: 30000 });
    }
    await servers.getByText("Available tools").first().click();
    const tools = await servers.getByRole("list", { name: "Available tools" }).first().textContent();
    assert.ok(tools.includes("echo"), tools);

    // A URL with credentials cannot be reviewed; an imported server of a taken name says so.
    const refused = await add("By URL", async (d) => {
      await d.getByRole("textbox", { name: "Name" }).fill("secret");
      await d.getByRole("textbox", { name: "Server URL" }).fill("https://user:pw@mcp.example.com/mcp");
    });
    assert.equal(await refused.getByRole("button", { name: "Review connection" }).isDisabled(), true);
    await refused.getByRole("radio", { name: "Import JSON" }).click();
    await refused.getByRole("textbox", { name: "Config" }).fill(JSON.stringify({ mcpServers: { fs: { type: "http", url: "https://mcp.example.com/mcp" } } }));
    await refused.getByRole("button", { name: "Review connection" }).click();
    const review = page.getByRole("dialog", { name: "Review MCP connection" });
    await review.getByText("Replaces a server with this name.").waitFor();
    await review.getByRole("button", { name: "Back" }).click();
    await refused.getByRole("button", { name: "Cancel" }).click();

    // A command that is not there fails its test with the client's sentence.
    await save(
      await add("By command", async (d) => {
        await d.getByRole("textbox", { name: "Name" }).fill("gone");
        await d.getByRole("textbox", { name: "Executable" }).fill("/nonexistent/mcp-server");
      }),
    );
    await servers.getByRole("button", { name: "Test connection: gone" }).click();
    await until(async () => {
      const row = servers.getByRole("listitem").filter({ hasText: "gone" });
      const said = await row.locator("[aria-live=polite]").textContent();
      return said !== "Not tested" && !said.startsWith("Connected") ? said : null;
    }, { what: "the failed test" });
    await servers.getByRole("button", { name: "Remove gone" }).click();
    await servers.getByText("Starts /nonexistent/mcp-server").waitFor({ state: "detached" });
    assert.deepEqual((await ok("bots_mcp_servers", { id: "ana" })).map((s) => s.name).sort(), ["every", "fs", "web"]);
    await servers.getByRole("button", { name: "Done" }).click();
    await page.keyboard.press("Escape");
    await details.waitFor({ state: "detached" });
  });

  test("a server's dialog keeps a tools rule chosen from its test, and removal asks first", async () => {
    const openServer = async () => {
      const panel = page.getByRole("complementary", { name: "Bot workspace" });
      const follow = page.getByRole("button", { name: "Follow work" });
      if ((await follow.getAttribute("aria-pressed")) !== "true") await follow.click();
      await panel.getByRole("tab", { name: "Tools" }).click();
      await panel.getByRole("region", { name: "MCP servers" }).getByRole("button", { name: /every/ }).click();
      return page.getByRole("dialog", { name: "every" });
    };
    let dialog = await openServer();
    await dialog.getByRole("button", { name: "Test connection: every" }).click();
    await dialog.getByText(/^Connected · \d+ tools$/).waitFor({ timeout: 30000 });
    await dialog.getByRole("button", { name: /^Tool approval/ }).click();
    await dialog.getByRole("combobox", { name: "Ask before running" }).selectOption("tools");
    await dialog.getByRole("group", { name: "Tools found in the connection test" }).getByRole("button", { name: "echo", exact: true }).click();
    await dialog.getByRole("button", { name: "Save rule" }).click();
    await until(async () => (await ok("bots_mcp_rules", { bot: "ana" })).find((r) => r.server === "every")?.mode === "tools", { what: "the rule saved" });

    await openAna({ reload: true });
    dialog = await openServer();
    await dialog.getByRole("button", { name: /^Tool approval/ }).click();
    assert.equal(await dialog.getByRole("combobox", { name: "Ask before running" }).inputValue(), "tools");
    assert.equal(await dialog.getByRole("textbox", { name: "Tools to ask about" }).inputValue(), "echo");

    await dialog.getByRole("button", { name: "Remove", exact: true }).click();
    await dialog.getByText("every will no longer be available to this bot.").waitFor();
    assert.ok((await ok("bots_mcp_servers", { id: "ana" })).some((s) => s.name === "every"));
    await dialog.getByRole("button", { name: "Remove", exact: true }).click();
    await dialog.waitFor({ state: "detached" });
    assert.ok(!(await ok("bots_mcp_servers", { id: "ana" })).some((s) => s.name === "every"));
  });

  test("a secondary window's MCP commands are refused", async () => {
    const other = await browser.newPage();
    await other.goto(`${vesk.address}/`);
    await installCallSocket(other, vesk.token, "mcp-side");
    const refused = { kind: "changeRefused", message: "Open the bot in Vesk to manage its MCP servers." };
    assert.deepEqual((await call(other, "bots_mcp_servers", { id: "ana" })).error, refused);
    assert.deepEqual((await call(other, "bots_mcp_remove", { id: "ana", name: "web" })).error, refused);
    await other.close();
  });
});
