// Headless Chromium for the browser tests, and a page of it that calls the bridge of a running
// vesk_ide.
import assert from "node:assert/strict";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { ARTIFACTS, installCallSocket } from "./vesk.mjs";

export const CHROMIUM = process.env.CHROMIUM ?? "/usr/bin/chromium";

export function launchChromium() {
  return chromium.launch({ executablePath: CHROMIUM, args: ["--no-sandbox", "--disable-3d-apis"] });
}

/** A page of `browser` on the program's address with a bridge socket of its own as window `label`:
 * `call(cmd, args)` answers a call's whole answer frame, `ok(cmd, args)` its data, failing the test
 * on an error. */
export async function bridgePage(browser, vesk, label) {
  const page = await browser.newPage();
  await page.goto(`${vesk.address}/`);
  await installCallSocket(page, vesk.token, label);
  const call = (cmd, args = {}) => page.evaluate(([cmd, args]) => window.__veskCall(cmd, args), [cmd, args]);
  return {
    page,
    call,
    async ok(cmd, args) {
      const answer = await call(cmd, args);
      assert.equal(answer.ok, true, `${cmd}: ${JSON.stringify(answer.error)}`);
      return answer.data;
    },
  };
}

/** A fresh page of the app in a context of its own (`options` as for a new context), signed in
 * with the program's token; a screenshot named after `prefix` and the test is kept when `t` ends. */
export async function appPage(browser, vesk, t, prefix, options) {
  const context = await browser.newContext(options);
  t.after(async () => {
    await context.pages()[0]?.screenshot({ path: join(ARTIFACTS, `${prefix}-${t.name.replace(/\W+/g, "-")}.png`) }).catch(() => {});
    await context.close();
  });
  const page = await context.newPage();
  await page.goto(`${vesk.address}/#token=${vesk.token}`);
  return page;
}
