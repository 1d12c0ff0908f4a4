import { describe, expect, it } from "vitest";
import { fileBannerTitle } from "./file-banner";
import type { AppConfig, ConfigIssue, ConfigSnapshot } from "../ipc/types";

function snapshot(fileBroken: boolean, issues: ConfigIssue[]): ConfigSnapshot {
  const config = {} as AppConfig;
  return { config, defaults: config, issues, path: "/h/config.json", fileExists: true, fileBroken };
}

describe("settings-file banner title", () => {
  it.each([
    [false, [], null],
    [false, [{ key: "terminal.fontSize", message: "must be a whole number between 8 and 32" }], "Some values in the config file were ignored"],
    [true, [{ key: "", message: "not valid JSON: EOF while parsing an object at line 1 column 1" }], "The config file is not valid JSON"],
    [true, [{ key: "", message: "could not read the file: it is a folder, not a file" }], "The config file cannot be read"],
    [true, [{ key: "", message: "could not read the file: Permission denied" }], "The config file cannot be read"],
  ] as const)("broken %j with %j: %j", (broken, issues, title) => {
    expect(fileBannerTitle(snapshot(broken, [...issues]))).toBe(title);
  });
});
