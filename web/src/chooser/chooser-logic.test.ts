import { describe, expect, it } from "vitest";
import { complete, completions, fileNameProblem, places, remember, typedParts } from "./chooser-logic";

const folders = [
  { name: "projects", link: false },
  { name: "proto", link: false },
  { name: "prod-link", link: true },
  { name: "Music", link: false },
];

describe("folder chooser", () => {
  it("splits a typed path into its folder and the name being typed", () => {
    expect(typedParts("/home/me/pro")).toEqual({ folder: "/home/me", prefix: "pro" });
    expect(typedParts("/home/me/")).toEqual({ folder: "/home/me", prefix: "" });
    expect(typedParts("/ho")).toEqual({ folder: "/", prefix: "ho" });
    expect(typedParts("~")).toEqual({ folder: "~", prefix: "" });
    expect(typedParts("~/co")).toEqual({ folder: "~", prefix: "co" });
    expect(typedParts("relative/path")).toBeNull();
    expect(typedParts("")).toBeNull();
  });

  it("completes to folders the name begins, never to links, with case", () => {
    expect(completions(folders, "pro")).toEqual(["projects", "proto"]);
    expect(completions(folders, "mu")).toEqual([]);
    expect(completions(folders, "")).toEqual(["projects", "proto", "Music"]);
  });

  it.each([
    ["one match gets its slash", "/home/me/proj", "/home/me/projects/"],
    ["several matches: their shared start", "/home/me/p", "/home/me/pro"],
    ["nothing shared beyond the typed", "/home/me/pro", "/home/me/pro"],
    ["no match leaves the text", "/home/me/x", "/home/me/x"],
    ["a relative text is left alone", "pro", "pro"],
    ["in the root", "/M", "/Music/"],
  ])("Tab: %s", (_, typed, completed) => {
    expect(complete(typed, folders)).toBe(completed);
  });

  it("offers home first, then recent places newest first, each once", () => {
    expect(places("/home/me", ["/srv/code", "/home/me", "/tmp/x", "/srv/code"], "Home")).toEqual([
      { label: "Home", path: "/home/me" },
      { label: "code", path: "/srv/code" },
      { label: "x", path: "/tmp/x" },
    ]);
    expect(places("/home/me", ["/"], "Home")[1]).toEqual({ label: "/", path: "/" });
  });

  it("remembers a chosen place first and keeps five", () => {
    expect(remember(["/a", "/b"], "/b")).toEqual(["/b", "/a"]);
    expect(remember(["/1", "/2", "/3", "/4", "/5"], "/6")).toEqual(["/6", "/1", "/2", "/3", "/4"]);
  });

  it.each([
    ["vesk-performance-20261216T181500Z.json", null],
    [".hidden", null],
    ["a name with spaces", null],
    ["", "empty"],
    ["   ", "empty"],
    ["sub/report.json", "slash"],
    ["report.json/", "slash"],
    [".", "dots"],
    ["..", "dots"],
  ])("the file name %j: %s", (name, problem) => {
    expect(fileNameProblem(name)).toBe(problem);
  });
});
