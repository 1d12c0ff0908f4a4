// The composer's rules: drafts per conversation with their eviction, and the picture's checks,
// size and name.
import { describe, expect, it } from "vitest";
import { clearDraftIfUnchanged, readDraft, writeDraft } from "./bot-draft-store";
import { checkImageFile, pngName, scaledSize } from "./image-prepare";

describe("drafts", () => {
  it("evicts the oldest of 65 drafts and keeps a single very long one", () => {
    for (let i = 0; i <= 64; i++) writeDraft(`c${i}`, `draft ${i}`);
    expect(readDraft("c0")).toBe("");
    expect(readDraft("c1")).toBe("draft 1");
    writeDraft("long", "x".repeat(300_000));
    expect(readDraft("long")).toHaveLength(300_000);
    expect(readDraft("c64")).toBe("");
  });

  it("counts the drafts' total in characters: an emoji counts once", () => {
    // 200,000 emoji are 200,000 characters (twice as many UTF-16 units): 56,000 more fit, 56,001 do not.
    writeDraft("emoji", "😀".repeat(200_000));
    writeDraft("later", "x".repeat(56_000));
    expect(readDraft("emoji")).toHaveLength(400_000);
    writeDraft("later", "x".repeat(56_001));
    expect(readDraft("emoji")).toBe("");
    expect(readDraft("later")).toHaveLength(56_001);
  });

  it("clears a draft only while it holds the text that was sent", () => {
    writeDraft("k", "sent");
    clearDraftIfUnchanged("k", "sent");
    expect(readDraft("k")).toBe("");
    writeDraft("k", "typed on");
    clearDraftIfUnchanged("k", "sent");
    expect(readDraft("k")).toBe("typed on");
  });
});

describe("pictures", () => {
  it("scales the longer side to 2048 pixels", () => {
    expect(scaledSize(5000, 3000)).toEqual({ width: 2048, height: 1229 });
    expect(scaledSize(800, 600)).toEqual({ width: 800, height: 600 });
    expect(scaledSize(100_000, 1)).toEqual({ width: 2048, height: 1 });
  });

  it.each([
    ["photo.JPG", "photo.png"],
    ["a.webp", "a.png"],
    ["shot.png", "shot.png"],
    ["jpeg", "jpeg"],
  ])("sends %s as %s", (name, sent) => {
    expect(pngName(name)).toBe(sent);
  });

  it.each([
    [{ type: "image/gif", size: 10 }, "Choose a PNG, JPEG or WebP image."],
    [{ type: "image/png", size: 0 }, "Choose an image under 12 MB that Vesk can reduce to 4 MB."],
    [{ type: "image/jpeg", size: 12 * 1024 * 1024 + 1 }, "Choose an image under 12 MB that Vesk can reduce to 4 MB."],
    [{ type: "image/webp", size: 12 * 1024 * 1024 }, null],
  ])("checks %o", (file, problem) => {
    expect(checkImageFile(file)).toBe(problem);
  });
});
