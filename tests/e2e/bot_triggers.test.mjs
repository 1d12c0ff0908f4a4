// A bot's webhook road in Debian's Chromium against the real vesk_ide and the fake Claude CLI: a
// direct signed webhook created paused (its secret shown once), tested and enabled; a trigger with
// payload rules built from an example and previewed, saved and enabled; a curl-signed delivery
// that passes the filter shows in "Recent deliveries" and its run in Activity, one that fails the
// filter starts nothing.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { createHmac } from "node:crypto";
import { readFile } from "node:fs/promises";
import { createServer } from "node:net";
import { join, resolve } from "node:path";
import { after, before, describe, test } from "node:test";
import { launchChromium } from "./lib/chromium.mjs";
import { botFromShell, freshFolders, startVesk, until } from "./lib/vesk.mjs";

const FAKE_CLAUDE = resolve(import.meta.dirname, "../../testing/fake_claude");
const EXAMPLE = { event_id: "example", deploy: { status: "failed", service: "api" } };

let browser;
let vesk;
let page;
let log;

const freePort = () =>
  new Promise((done) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });

before(async () => {
  const folders = await freshFolders();
  const env = { HOME: folders.home };
  botFromShell(folders, "Ana", { instructions: "Be kind.", env });
  log = join(folders.home, "claude.log");
  vesk = await startVesk({
    folders,
    env: { ...env, VESK_HEADLESS: "1", SHELL: "/bin/sh", PATH: `${FAKE_CLAUDE}:${process.env.PATH}`, FAKE_CLAUDE_STREAM_LOG: log, VESK_BOT_WEBHOOK_PORT: String(await freePort()) },
  });
  browser = await launchChromium();
  page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await page.goto(`${vesk.address}/#token=${vesk.token}`);
  await page.getByRole("navigation", { name: "Primary navigation" }).getByRole("button", { name: "Bots" }).click();
  await page.getByRole("region", { name: "Bots" }).getByRole("button", { name: "Ana", exact: true }).click();
  await page.getByRole("button", { name: "Follow work" }).click();
});

after(async () => {
  await browser?.close();
  await vesk?.dispose().catch(() => {});
});

const panel = () => page.getByRole("complementary", { name: "Bot workspace" });
const connection = { url: "", secret: "" };

/** Posts the JSON to the webhook with a v2 signature through curl; answers the HTTP status. */
function deliver(payload) {
  const body = JSON.stringify(payload);
  const timestamp = String(Math.floor(Date.now() / 1000));
  const signature = `sha256=${createHmac("sha256", connection.secret).update(`${timestamp}.${body}`).digest("hex")}`;
  const run = spawnSync(
    "curl",
    ["-sS", "-o", "/dev/null", "-w", "%{http_code}", "-X", "POST", "-H", "Content-Type: application/json", "-H", `X-Vesk-Timestamp: ${timestamp}`, "-H", `X-Hub-Signature-256: ${signature}`, "--data-binary", body, connection.url],
    { encoding: "utf8" },
  );
  assert.equal(run.status, 0, run.stderr);
  return Number(run.stdout);
}

describe("the webhook road of a bot", () => {
  test("a direct signed webhook is created paused, tested and enabled, its secret shown once", async () => {
    await panel().getByRole("tab", { name: "Connections" }).click();
    await panel().getByText("No connections yet").waitFor();
    await panel().getByRole("button", { name: "Add connection" }).click();
    const add = page.getByRole("dialog", { name: "Connect an app" });
    await add.getByRole("textbox", { name: "Search connections" }).fill("hmac");
    assert.equal(await add.getByRole("button", { name: /Linear/ }).count(), 0, "the search keeps the webhook alone");
    await add.getByRole("button", { name: /Signed custom webhook/ }).click();
    const form = page.getByRole("dialog", { name: "Add signed webhook" });
    assert.equal(await form.getByRole("radio", { name: /Direct webhook/ }).isChecked(), true);
    await form.getByRole("button", { name: "Create paused" }).click();

    await panel().getByRole("button", { name: "Back to connections" }).waitFor();
    await panel().getByText("Send a local test before enabling this webhook.").waitFor();
    await panel().getByText("Shown once. Copy it before closing this setup.").waitFor();
    connection.secret = await panel().getByLabel("Signing secret").inputValue();
    connection.url = await panel().getByLabel("Local URL").inputValue();
    assert.match(connection.url, /^http:\/\/127\.0\.0\.1:\d+\//);
    // The address is shown whole, wrapped, not cut at the field's edge.
    const shown = await panel().getByLabel("Local URL").evaluate((field) => ({ scroll: [field.scrollWidth, field.scrollHeight], client: [field.clientWidth, field.clientHeight] }));
    assert.ok(shown.scroll[0] <= shown.client[0] && shown.scroll[1] <= shown.client[1] + 1, JSON.stringify(shown));
    assert.ok(connection.secret.length >= 32, connection.secret);

    await panel().getByRole("button", { name: "Send test" }).click();
    await panel().getByText("No new events are delivered while paused.").waitFor();
    await panel().getByRole("button", { name: "Enable", exact: true }).click();
    await panel().getByText("Events appear in Activity.").waitFor();

    // Closing the setup forgets the secret for good.
    await panel().getByRole("button", { name: "Hide secret" }).click();
    await panel().getByText("Webhook setup").click();
    await panel().getByLabel("Local URL").waitFor();
    assert.equal(await panel().getByLabel("Signing secret").count(), 0);
  });

  test("a trigger with payload rules is added from the webhook's details, previewed, saved and enabled", async () => {
    // The webhook says that no trigger uses it, and leads to one.
    const unused = panel().getByText("No trigger uses this webhook yet, so its events start no run.");
    await unused.waitFor();
    await panel().getByRole("button", { name: "Add a trigger" }).click();
    const config = page.getByRole("dialog", { name: "Configuration" });
    await config.getByRole("heading", { name: "New trigger" }).waitFor();
    await config.getByText("Source: Direct webhook").waitFor();
    await config.getByText("When the event matches, the bot starts a new conversation with these instructions and the event's details.").waitFor();
    await config.getByRole("textbox", { name: "Name" }).fill("Deploy failures");
    await config.getByText("1 selected").waitFor();
    assert.equal(await config.getByRole("button", { name: "Webhook received" }).getAttribute("aria-pressed"), "true");

    await config.getByText("Webhook payload").click();
    await config.getByRole("textbox", { name: "Example JSON" }).fill(JSON.stringify(EXAMPLE));
    await config.getByText("4 fields found").waitFor();
    await config.getByRole("button", { name: "Use example" }).click();
    await config.getByRole("button", { name: "Add filter" }).click();
    await config.getByRole("combobox", { name: "Filter field 1" }).selectOption({ label: "deploy.status" });
    await config.getByRole("textbox", { name: "Filter value 1" }).fill("failed");
    await config.getByRole("button", { name: "Continue" }).click();
    await config.getByRole("button", { name: "deploy.service" }).click();
    await config.getByRole("button", { name: "Review preview" }).click();
    await config.getByText("Would run", { exact: true }).waitFor();
    assert.deepEqual(JSON.parse(await config.locator("pre").innerText()), { "/deploy/service": "api" });
    await config.getByRole("button", { name: "Done" }).click();
    await config.getByText("1 filter · 1 field").waitFor();

    await config.getByRole("textbox", { name: "Instructions" }).fill("Look at the failed deploy.");
    await config.getByRole("button", { name: "Save", exact: true }).click();
    const row = config.getByRole("button", { name: "Edit trigger: Deploy failures" });
    await row.waitFor();
    assert.match(await row.innerText(), /Direct webhook · Webhook received/);
    await config.getByText("Paused", { exact: true }).waitFor();
    await config.getByRole("switch", { name: "Enable trigger" }).click();
    await config.getByRole("switch", { name: "Pause trigger" }).waitFor();
    await config.getByText("Enabled", { exact: true }).waitFor();
    // Escape goes back from the triggers view to the configuration, onto its Triggers row; a
    // second one closes the dialog.
    await page.keyboard.press("Escape");
    const triggersRow = config.getByRole("button", { name: /^Triggers/ });
    await until(() => triggersRow.evaluate((el) => el === document.activeElement), { what: "the focus on the Triggers row" });
    await page.keyboard.press("Escape");
    await config.waitFor({ state: "detached" });
    await unused.waitFor({ state: "detached" });
  });

  test("a signed delivery that passes the filter runs once and shows in Activity", async () => {
    assert.equal(deliver({ event_id: "e-skip", deploy: { status: "ok", service: "api" } }), 202);
    assert.equal(deliver({ event_id: "e-run", deploy: { status: "failed", service: "api" } }), 202);
    assert.equal(deliver({ event_id: "e-run", deploy: { status: "failed", service: "api" } }), 200, "a resent event is a duplicate");

    await panel().getByRole("button", { name: "Refresh" }).click();
    await until(async () => (await panel().getByText("Webhook received").count()) === 2, { what: "two received deliveries" });

    await panel().getByRole("tab", { name: "Activity" }).click();
    const runs = panel().getByRole("region", { name: "Trigger runs" });
    await runs.getByText("Deploy failures").waitFor({ timeout: 30000 });
    await until(async () => /Webhook received · Completed/.test(await runs.innerText()), { timeout: 60000, what: "the run completed" });
    assert.equal(await runs.getByText("Deploy failures").count(), 1, "the filtered delivery started nothing");
    await panel().getByRole("region", { name: "Connection activity" }).getByText("Webhook received").first().waitFor();

    const turns = (await readFile(log, "utf8")).trim().split("\n").map((line) => JSON.parse(line));
    const sessions = turns.map((t) => t.env.VESK_SESSION_ID).filter((s) => s?.includes(":auto-"));
    assert.equal(sessions.length, 1, JSON.stringify(sessions));
  });
});
