// An X display for window tests: Xvfb with its framebuffer in a file, and openbox for focus.
import { execFile, spawn } from "node:child_process";
import { mkdir, readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { promisify } from "node:util";
import zlib from "node:zlib";
import { ARTIFACTS, until } from "./vesk.mjs";

const run = promisify(execFile);

export async function startDisplay(folder) {
  const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1600x1000x24", "-fbdir", folder, "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  let announced = "";
  xvfb.stdio[3].on("data", (d) => (announced += d));
  const number = await until(() => (announced.includes("\n") ? announced.trim() : null), { what: "Xvfb's display" });
  const display = `:${number}`;
  const env = { ...process.env, DISPLAY: display };
  // Openbox can end at once on a loaded machine; it is started again, up to three times, and a
  // display that never gets its window manager leaves no process behind.
  let wm = null;
  const managed = async () => {
    const { stdout } = await run("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], { env }).catch(() => ({ stdout: "" }));
    return stdout.includes("window id");
  };
  for (let attempt = 1; ; attempt++) {
    wm = spawn("openbox", ["--sm-disable"], { env, stdio: "ignore" });
    try {
      await until(async () => {
        if (wm.exitCode !== null || wm.signalCode !== null) throw new Error("openbox ended");
        return managed();
      }, { what: "the window manager" });
      break;
    } catch (error) {
      wm.kill();
      if (attempt === 3) {
        xvfb.kill();
        throw error;
      }
    }
  }
  return {
    display,
    framebuffer: `${folder}/Xvfb_screen0`,
    /** The environment of a vesk_ide that opens its window on this display, with `extra`. */
    windowEnv(extra = {}) {
      return { DISPLAY: display, WAYLAND_DISPLAY: undefined, VESK_HEADLESS: undefined, WEBKIT_DISABLE_COMPOSITING_MODE: "1", NO_AT_BRIDGE: "1", ...extra };
    },
    async xdotool(...args) {
      const { stdout } = await run("xdotool", args, { env });
      return stdout.trim();
    },
    async size(id) {
      const { stdout } = await run("xwininfo", ["-id", id], { env });
      return [Number(/Width: (\d+)/.exec(stdout)?.[1]), Number(/Height: (\d+)/.exec(stdout)?.[1])];
    },
    /** The window's client area on the screen: its absolute upper-left corner and its size. */
    async area(id) {
      const { stdout } = await run("xwininfo", ["-id", id], { env });
      const number = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(stdout)?.[1]);
      return { x: number("Absolute upper-left X"), y: number("Absolute upper-left Y"), width: number("Width"), height: number("Height") };
    },
    async mapState(id) {
      const { stdout } = await run("xwininfo", ["-id", id], { env });
      return /Map State: (\w+)/.exec(stdout)?.[1];
    },
    /** Ends openbox and Xvfb; resolves once both have exited. */
    async stop() {
      await Promise.all([wm, xvfb].map((proc) => {
        if (proc.exitCode !== null || proc.signalCode !== null) return null;
        const exited = new Promise((done) => proc.once("exit", done));
        proc.kill();
        return exited;
      }));
    },
  };
}

/** A display for a window test: its framebuffer in a folder under `folders.root`, and the
 * artifacts folder ready for the screenshots. */
export async function startTestDisplay(folders) {
  const folder = join(folders.root, "fb");
  await mkdir(folder);
  await mkdir(ARTIFACTS, { recursive: true });
  return startDisplay(folder);
}

/** The screen as RGB rows, read from Xvfb's XWD framebuffer file (24-bit depth, 32 bits a pixel). */
export async function readScreen(file) {
  const bytes = await readFile(file);
  const field = (i) => bytes.readUInt32BE(i * 4);
  const [headerSize, width, height, littleEndian, bytesPerLine, ncolors] = [field(0), field(4), field(5), field(7) === 0, field(12), field(19)];
  const start = headerSize + ncolors * 12;
  const rgb = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const at = start + y * bytesPerLine + x * 4;
      const pixel = littleEndian ? bytes.readUInt32LE(at) : bytes.readUInt32BE(at);
      rgb.writeUInt8((pixel >> 16) & 255, (y * width + x) * 3);
      rgb.writeUInt8((pixel >> 8) & 255, (y * width + x) * 3 + 1);
      rgb.writeUInt8(pixel & 255, (y * width + x) * 3 + 2);
    }
  }
  return { width, height, rgb };
}

/** How many pixels are within `tolerance` of the colour. */
export function countColour({ rgb }, [r, g, b], tolerance = 12) {
  let count = 0;
  for (let i = 0; i < rgb.length; i += 3) {
    if (Math.abs(rgb[i] - r) <= tolerance && Math.abs(rgb[i + 1] - g) <= tolerance && Math.abs(rgb[i + 2] - b) <= tolerance) count++;
  }
  return count;
}

export async function writePng(path, { width, height, rgb }) {
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) rgb.copy(rows, y * (width * 3 + 1) + 1, y * width * 3, (y + 1) * width * 3);
  const png = Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk("IHDR", header),
    chunk("IDAT", zlib.deflateSync(rows)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
  await writeFile(path, png);
}
