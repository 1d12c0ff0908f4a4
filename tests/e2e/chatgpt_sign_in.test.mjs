// The ChatGPT sign-in in the settings against a fake OpenAI sign-in service on 127.0.0.1 (plain
// http to this computer is an address VESK_OPENAI_AUTH_URL may name), with a fake xdg-open as the
// browser: it visits the authorization address and follows the service's redirect back to Vesk's
// loopback listener. The tokens are stored sealed, 0600, and signing out leaves none. Signed in, a
// ChatGPT bot lists the service's models and streams its reply, offered its MCP server's tools.
import assert from "node:assert/strict";
import { generateKeyPairSync, sign } from "node:crypto";
import { chmod, mkdir, mkdtemp, readFile, rm, stat, writeFile } from "node:fs/promises";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";
import { launchChromium } from "./lib/chromium.mjs";
import { freshFolders, installCallSocket, startVesk, until } from "./lib/vesk.mjs";

const { publicKey, privateKey } = generateKeyPairSync("rsa", { modulusLength: 2048 });
const b64url = (data) => Buffer.from(data).toString("base64url");

let browser;
let vesk;
let service;
let bin;
let origin;
let nonce = "";
const revoked = [];
const responses = [];
const EVERYTHING = resolve(import.meta.dirname, "../../testing/mcp_servers/node_modules/@modelcontextprotocol/server-everything/dist/index.js");
const sse = (event) => `data: ${JSON.stringify(event)}\n\n`;

function idToken(clientId) {
  const header = b64url(JSON.stringify({ alg: "RS256", kid: "e2e" }));
  const claims = b64url(JSON.stringify({ iss: origin, aud: clientId, sub: "user-e2e", exp: 4102444800, nonce, email: "ana@example.test" }));
  return `${header}.${claims}.${b64url(sign("sha256", Buffer.from(`${header}.${claims}`), privateKey))}`;
}

before(async () => {
  service = createServer((request, response) => {
    let body = "";
    request.on("data", (piece) => (body += piece));
    request.on("end", () => {
      const url = new URL(request.url, origin);
      if (url.pathname === "/api/accounts/authorize") {
        nonce = url.searchParams.get("nonce");
        const back = new URL(url.searchParams.get("redirect_uri"));
        back.search = new URLSearchParams({ code: "e2e-code-1", state: url.searchParams.get("state"), client_id: "app_e2e" }).toString();
        response.writeHead(302, { location: back.toString() });
        return response.end();
      }
      if (url.pathname === "/.well-known/jwks.json") {
        response.writeHead(200, { "content-type": "application/json" });
        return response.end(JSON.stringify({ keys: [{ ...publicKey.export({ format: "jwk" }), kid: "e2e" }] }));
      }
      const form = new URLSearchParams(body);
      if (url.pathname === "/api/accounts/oauth/token") {
        response.writeHead(200, { "content-type": "application/json" });
        return response.end(JSON.stringify({
          access_token: "e2e-access-token", refresh_token: "e2e-refresh-token", id_token: idToken(form.get("client_id")),
          expires_in: 3600, token_type: "Bearer", scope: "openid email offline_access chatgpt.tokens.use.direct",
        }));
      }
      if (url.pathname === "/v1/models") {
        response.writeHead(200, { "content-type": "application/json" });
        return response.end(JSON.stringify({ models: [{ slug: "gpt-e2e", display_name: "GPT E2E", visibility: "list" }] }));
      }
      if (url.pathname === "/v1/responses") {
        responses.push(JSON.parse(body));
        response.writeHead(200, { "content-type": "text/event-stream" });
        response.write(sse({ type: "response.output_text.delta", delta: "Hello " }));
        response.write(sse({ type: "response.output_text.delta", delta: "from GPT." }));
        const item = { type: "message", role: "assistant", content: [{ type: "output_text", text: "Hello from GPT." }] };
        return response.end(sse({ type: "response.completed", response: { status: "completed", output: [item] } }));
      }
      if (url.pathname === "/api/accounts/oauth/revoke") {
        revoked.push(Object.fromEntries(form));
        response.writeHead(200);
        return response.end("{}");
      }
      response.writeHead(404);
      response.end();
    });
  });
  await new Promise((resolve) => service.listen(0, "127.0.0.1", resolve));
  origin = `http://127.0.0.1:${service.address().port}`;
  // The browser: visits the address and follows the redirect to the loopback listener.
  bin = await mkdtemp(join(tmpdir(), "vesk-e2e-opener-"));
  await writeFile(join(bin, "xdg-open"), '#!/bin/sh\nexec curl -s -L -o /dev/null "$1"\n');
  await chmod(join(bin, "xdg-open"), 0o755);
  browser = await launchChromium();
  const folders = await freshFolders();
  const bot = join(folders.home, "bots", "gpt");
  await mkdir(bot, { recursive: true, mode: 0o700 });
  await writeFile(join(bot, "bot.json"), JSON.stringify({ name: "Gpt", provider: "chatgpt", model: "gpt-e2e", approvalMode: "autonomous" }), { mode: 0o600 });
  await writeFile(join(bot, "INSTRUCTIONS.md"), "Be brief.");
  await writeFile(join(bot, "mcp.json"), JSON.stringify({ mcpServers: { every: { command: "node", args: [EVERYTHING, "stdio"] } } }), { mode: 0o600 });
  vesk = await startVesk({
    folders,
    env: { VESK_HEADLESS: "1", VESK_OPENAI_AUTH_URL: origin, VESK_OPENAI_API_URL: `${origin}/v1`, PATH: `${bin}:${process.env.PATH}` },
  });
});

after(async () => {
  await browser?.close();
  await vesk?.dispose();
  service?.close();
  if (bin) await rm(bin, { recursive: true, force: true });
});

test("Continue with ChatGPT signs in through the browser, and Sign out leaves no tokens", async () => {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(`${vesk.address}/#token=${vesk.token}`);
  await page.getByRole("button", { name: "Settings", exact: true }).click();
  const settings = page.getByRole("dialog", { name: "Settings" });
  await settings.getByRole("navigation", { name: "Settings sections" }).getByRole("button", { name: "Bots & accounts" }).click();
  const plan = settings.getByRole("switch", { name: "Use the ChatGPT plan" });
  await plan.click();
  await until(async () => (await plan.getAttribute("aria-checked")) === "true", { what: "the plan switch on" });
  await settings.getByText("Not signed in.").waitFor();

  await settings.getByRole("button", { name: "Continue with ChatGPT" }).click();
  await settings.getByText("Signed in as ana@example.test.").waitFor({ timeout: 20000 });
  const file = join(vesk.folders.home, "bots", "chatgpt.json");
  assert.equal((await stat(file)).mode & 0o777, 0o600);
  const stored = await readFile(file, "utf8");
  for (const secret of ["e2e-access-token", "e2e-refresh-token"]) assert.ok(!stored.includes(secret), secret);
  assert.equal(JSON.parse(stored).clientId, "app_e2e");

  // A ChatGPT bot: the account's models, and a streamed reply of a turn offered the MCP tools.
  await page.keyboard.press("Escape");
  await settings.waitFor({ state: "detached" });
  const side = await browser.newPage();
  await side.goto(`${vesk.address}/`);
  await installCallSocket(side, vesk.token, "main");
  const models = await side.evaluate(() => window.__veskCall("bots_models", { provider: "chatgpt" }));
  assert.deepEqual(models.data.models.map((o) => [o.id, o.name]), [["gpt-e2e", "GPT E2E"]]);
  await page.getByRole("navigation", { name: "Primary navigation" }).getByRole("button", { name: "Bots" }).click();
  await page.getByRole("region", { name: "Bots" }).getByRole("button", { name: "Gpt", exact: true }).click();
  const composer = page.getByRole("textbox", { name: "Message Gpt" });
  await composer.fill("hi");
  await composer.press("Enter");
  await page.getByRole("log", { name: "Conversation with Gpt" }).getByText("Hello from GPT.").waitFor({ timeout: 30000 });
  const offered = responses[0].tools[0].tools.map((t) => t.name);
  assert.equal(offered[0], "bot_read_self");
  assert.ok(offered.some((name) => /^bot_mcp_echo_[0-9a-f]{20}$/.test(name)), offered.join(","));
  await side.close();
  await page.getByRole("button", { name: "Settings", exact: true }).click();
  await settings.getByRole("navigation", { name: "Settings sections" }).getByRole("button", { name: "Bots & accounts" }).click();

  await settings.getByRole("button", { name: "Sign out" }).click();
  await settings.getByText("Not signed in.").waitFor();
  assert.deepEqual(revoked, [{ token: "e2e-refresh-token", token_type_hint: "refresh_token", client_id: "app_e2e" }]);
  const after = JSON.parse(await readFile(file, "utf8"));
  assert.equal(after.session, null);
  assert.equal(after.pendingRefresh, undefined);
  assert.deepEqual(after.account, { subject: "user-e2e", email: "ana@example.test" });
  const log = await readFile(join(vesk.folders.home, "logs", "vesk.log"), "utf8").catch(() => "");
  for (const secret of ["e2e-access-token", "e2e-refresh-token", "e2e-code-1"]) assert.ok(!log.includes(secret), secret);
  await page.close();
});
