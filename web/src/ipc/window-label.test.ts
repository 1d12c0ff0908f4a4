import { describe, expect, it } from "vitest";
import { isBrowserPageWindow, windowLabelFromQuery } from "./window-label";

describe("window label", () => {
  it.each([
    ["", "main", false],
    ["?window=browser&page=7", "browser-page-7", true],
    ["?window=browser", "browser", true],
    ["?window=browser&page=x7", "browser", true],
    ["?window=other", "other", false],
  ])("%s is %s", (search, label, browser) => {
    expect(windowLabelFromQuery(search)).toBe(label);
    expect(isBrowserPageWindow(search, label)).toBe(browser);
  });

  it("recognises browser-page labels by digits only", () => {
    expect(isBrowserPageWindow("", "browser-page-12")).toBe(true);
    expect(isBrowserPageWindow("", "browser-page-ab")).toBe(false);
  });
});
