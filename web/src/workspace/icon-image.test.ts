import { describe, expect, it } from "vitest";
import { uiCopy } from "../lib/ui-copy";
import { centredSquare, checkIconFile, MAX_FILE_BYTES } from "./icon-image";

const copy = uiCopy.sidebar.icon;
const bytes = (...values: (number | string)[]) =>
  new Uint8Array(values.flatMap((v) => (typeof v === "string" ? [...v].map((c) => c.charCodeAt(0)) : [v])));
const PNG = bytes(0x89, "PNG", 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13);
const JPEG = bytes(0xff, 0xd8, 0xff, 0xe0, 0, 0x10, "JFIF", 0);
const WEBP = bytes("RIFF", 0, 0, 0, 0, "WEBP");
const GIF = bytes("GIF89a", 0, 0, 0, 0, 0, 0);

describe("icon file checks", () => {
  it.each([
    ["a PNG", "image/png", 100, PNG, null],
    ["a JPEG without a reported type", "", 100, JPEG, null],
    ["a WebP", "image/webp", 100, WEBP, null],
    ["a reported GIF", "image/gif", 100, GIF, copy.wrongFormat],
    ["GIF bytes named as PNG, no reported type", "", 100, GIF, copy.wrongFormat],
    ["GIF bytes reported as PNG", "image/png", 100, GIF, copy.wrongFormat],
    ["a RIFF file that is not WebP", "", 100, bytes("RIFF", 0, 0, 0, 0, "WAVE"), copy.wrongFormat],
    ["an empty file", "image/png", 0, new Uint8Array(), copy.unreadable],
    ["5 MB exactly", "image/png", MAX_FILE_BYTES, PNG, null],
    ["one byte over 5 MB", "image/png", MAX_FILE_BYTES + 1, PNG, copy.tooLarge],
  ])("%s", (_name, type, size, head, message) => {
    const check = () => checkIconFile(type, size, head);
    if (message === null) expect(check).not.toThrow();
    else expect(check).toThrow(message);
  });
});

describe("centred square", () => {
  it.each([
    [4096, 100, { left: 1998, top: 0, side: 100 }],
    [100, 300, { left: 0, top: 100, side: 100 }],
    [96, 96, { left: 0, top: 0, side: 96 }],
  ])("of %i × %i", (width, height, expected) => {
    expect(centredSquare(width, height)).toEqual(expected);
  });
});
