// The WebKitGTK window under Xvfb with openbox: it opens on the page, and a second start hands
// over to it, presents it and ends with code 0; closing the window ends the program.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { ARTIFACTS, freshFolders, removeFolder, startVesk, until, VESK_IDE, veskEnv } from "./lib/vesk.mjs";
import { countColour, readScreen, startTestDisplay, writePng } from "./lib/xvfb.mjs";

const LOGO_ORANGE = [0xf0, 0x97, 0x4b];
let folders;
let display;
let vesk;

before(async () => {
  folders = await freshFolders();
  display = await startTestDisplay(folders);
});

after(async () => {
  await vesk?.stop();
  await display?.stop();
  if (folders) await removeFolder(folders.root);
});

test("the window opens on the page, a second start presents it and exits 0, closing ends the program", async () => {
  vesk = await startVesk({ folders, env: display.windowEnv() });
  assert.equal(vesk.output.stdout, "", "with a window, no address is printed");
  const id = await until(() => display.xdotool("search", "--name", "^Vesk$").catch(() => ""), { what: "the Vesk window" });

  // The frame is drawn once the page has read the settings over the bridge: its logo is orange.
  const screen = await until(
    async () => {
      const shot = await readScreen(display.framebuffer);
      return countColour(shot, LOGO_ORANGE) > 200 ? shot : null;
    },
    { what: "the frame in the window", timeout: 60000, interval: 500 },
  );
  await writePng(join(ARTIFACTS, "window.png"), screen);

  // 1280 × 800 at start, never smaller than 900 × 560.
  assert.deepEqual(await display.size(id), [1280, 800]);
  await display.xdotool("windowsize", id, "500", "300");
  await until(async () => (await display.size(id))[0] < 1280, { what: "the resize" });
  assert.deepEqual(await display.size(id), [900, 560]);

  await display.xdotool("windowminimize", id);
  await until(async () => (await display.mapState(id)) !== "IsViewable", { what: "the window to be minimized" });

  const second = spawn(VESK_IDE, [], { env: veskEnv(folders, display.windowEnv()), stdio: "ignore" });
  const code = await new Promise((resolve) => second.on("exit", resolve));
  assert.equal(code, 0, "the second start ends with code 0");

  await until(async () => (await display.mapState(id)) === "IsViewable", { what: "the window to be shown again" });
  await until(async () => (await display.xdotool("getactivewindow").catch(() => "")) === id, { what: "the window to be focused" });

  // Closing the window asks the page, which lets it close; the program then ends cleanly.
  await display.xdotool("key", "alt+F4");
  const { code: exit } = await Promise.race([
    vesk.exited,
    new Promise((_, reject) => setTimeout(() => reject(new Error("the window did not close")), 20000)),
  ]);
  assert.equal(exit, 0);
  assert.equal(existsSync(vesk.uiPath), false);
});
