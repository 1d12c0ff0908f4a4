// Compares the daemon's snapshots with a headless terminal fed the whole output.
//
//   node check_snapshots.mjs <vesk_pty_fidelity_cases>
//
// For every case (text dropped before a cut, the replay prefix, the kept text):
// - the state the tracker covers (private modes, text attributes, hyperlink, cursor style) after
//   the dropped text equals the state after the prefix alone, and equals it again at the end;
// - when nothing was dropped, or the output is plain line output with a full screen kept after
//   the cut, the whole screens match.
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
let Terminal;
let Unicode11Addon;
try {
  ({ Terminal } = require('@xterm/headless'));
  ({ Unicode11Addon } = require('@xterm/addon-unicode11'));
} catch {
  console.error('@xterm/headless or @xterm/addon-unicode11 is missing: run scripts/install-deps');
  process.exit(1);
}

const generator = process.argv[2];
if (!generator) {
  console.error('usage: node check_snapshots.mjs <vesk_pty_fidelity_cases>');
  process.exit(2);
}
let output;
try {
  output = execFileSync(generator, { maxBuffer: 1 << 30, encoding: 'utf8', stdio: ['ignore', 'pipe', 'inherit'] });
} catch (error) {
  console.error(`${generator} failed with status ${error.status}`);
  process.exit(1);
}
const cases = output
  .split('\n')
  .filter((line) => line.length > 0)
  .map((line) => JSON.parse(line));

function feed(text, cols, rows) {
  const term = new Terminal({ cols, rows, scrollback: 100000, allowProposedApi: true });
  // The widths programs count with (glibc's wcwidth), as the page's terminals use.
  term.loadAddon(new Unicode11Addon());
  term.unicode.activeVersion = '11';
  return new Promise((resolve) => term.write(text, () => resolve(term)));
}

function link(term, urlId) {
  if (!urlId) return null;
  const data = term._core._oscLinkService.getLinkData(urlId);
  return data ? { id: data.id ?? null, uri: data.uri } : null;
}

// The state that the replay prefix re-creates.
function trackedState(term) {
  const core = term._core;
  const { insertMode, applicationKeypadMode, synchronizedOutputMode, ...modes } = term.modes;
  const attr = core._inputHandler._curAttrData;
  const { cursorStyle, cursorBlink } = core.coreService.decPrivateModes;
  return {
    modes,
    buffer: term.buffer.active.type,
    cursorHidden: core.coreService.isCursorHidden,
    mouseEncoding: core.coreMouseService.activeEncoding,
    fg: `${attr.getFgColorMode()}:${attr.getFgColor()}`,
    bg: `${attr.getBgColorMode()}:${attr.getBgColor()}`,
    flags: [attr.isBold(), attr.isDim(), attr.isItalic(), attr.isUnderline(), attr.isBlink(),
      attr.isInverse(), attr.isInvisible(), attr.isStrikethrough(), attr.isOverline()],
    underlineStyle: attr.isUnderline() ? attr.extended.underlineStyle : 0,
    underlineColor: attr.extended.underlineColor,
    link: link(term, attr.extended.urlId),
    cursorStyle: cursorStyle ?? null,
    cursorBlink: cursorBlink ?? null,
  };
}

function cellText(term, cell) {
  const flags = [cell.isBold(), cell.isDim(), cell.isItalic(), cell.isUnderline(), cell.isBlink(),
    cell.isInverse(), cell.isInvisible(), cell.isStrikethrough(), cell.isOverline()]
    .map((f) => (f ? 1 : 0)).join('');
  const ext = cell.isUnderline() ? `${cell.extended.underlineStyle}/${cell.extended.underlineColor}` : '';
  const l = link(term, cell.extended.urlId);
  return `${cell.getChars()}|${cell.getWidth()}|${cell.getFgColorMode()}:${cell.getFgColor()}|` +
    `${cell.getBgColorMode()}:${cell.getBgColor()}|${flags}|${ext}|${l ? l.uri : ''}`;
}

// The rows of the visible screen, cell by cell, and the cursor.
function screen(term, { whole = false } = {}) {
  const buffer = term.buffer.active;
  const first = whole ? 0 : buffer.viewportY;
  const last = whole ? buffer.length : buffer.viewportY + term.rows;
  const rows = [];
  for (let y = first; y < last; ++y) {
    const line = buffer.getLine(y);
    const cells = [];
    for (let x = 0; x < term.cols; ++x) cells.push(cellText(term, line.getCell(x)));
    rows.push(cells.join(' '));
  }
  return { rows, cursor: [buffer.cursorX, buffer.cursorY], type: buffer.type };
}

function firstDifference(a, b, path = '') {
  if (typeof a !== 'object' || a === null || typeof b !== 'object' || b === null) {
    return a === b ? null : `${path}: ${JSON.stringify(a)} != ${JSON.stringify(b)}`;
  }
  for (const key of new Set([...Object.keys(a), ...Object.keys(b)])) {
    const d = firstDifference(a[key], b[key], `${path}.${key}`);
    if (d) return d;
  }
  return null;
}

// Line output: only colours, hyperlinks, titles and line ends; no cursor addressing.
const lineOutput = /^(?:[^\x1b]|\x1b\[[0-9;:]*m|\x1b\]8;[^\x07\x1b]*(?:\x07|\x1b\\)|\x1b\]0;[^\x07]*\x07)*$/;
const lineFeeds = (text) => (text.match(/\n/g) || []).length;

let failures = 0;
let wholeScreens = 0;
let cuts = 0;
for (const c of cases) {
  const full = c.dropped + c.kept;
  const snapshot = c.prefix + c.kept;
  const fail = (what) => {
    failures += 1;
    console.error(`FAIL ${c.name}: ${what}`);
  };
  const [whole, restored, atCut, prefixOnly] = await Promise.all([
    feed(full, c.cols, c.rows), feed(snapshot, c.cols, c.rows),
    feed(c.dropped, c.cols, c.rows), feed(c.prefix, c.cols, c.rows),
  ]);
  if (c.dropped.length > 0) {
    cuts += 1;
    const d = firstDifference(trackedState(atCut), trackedState(prefixOnly));
    if (d) fail(`state at the cut differs ${d}`);
  }
  const end = firstDifference(trackedState(whole), trackedState(restored));
  if (end) fail(`state at the end differs ${end}`);
  const nothingDropped = c.dropped.length === 0;
  const plainLines = lineOutput.test(full) && lineFeeds(c.kept) > c.rows;
  if (nothingDropped || plainLines) {
    wholeScreens += 1;
    const d = firstDifference(screen(whole, { whole: nothingDropped }),
      screen(restored, { whole: nothingDropped }));
    if (d) fail(`screens differ ${d}`);
  }
}
console.log(`${cases.length} cases, ${cuts} with dropped text, ${wholeScreens} whole-screen ` +
  `comparisons, ${failures} failures`);
process.exit(failures === 0 && cuts > 0 && wholeScreens > 0 ? 0 : 1);
