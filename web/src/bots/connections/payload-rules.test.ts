import { describe, expect, it } from "vitest";
import type { WebhookFilter, WebhookPayloadConfig } from "../../bindings/commands";
import { displayName, exampleFields, parseExample, parseNumber, previewRules, readPath, validPath, validRules } from "./payload-rules";

const failed = { deploy: { status: "failed" } };
const text = (value: string) => ({ kind: "string" as const, value });
const rules = (filters: WebhookFilter[], contextPaths: string[] = []): WebhookPayloadConfig => ({ filters, contextPaths });

describe("payload rule preview", () => {
  it.each([
    ["equals on the value", failed, { path: "/deploy/status", op: "equals", value: text("failed") }, true],
    ["notEquals on the value", failed, { path: "/deploy/status", op: "notEquals", value: text("failed") }, false],
    ["equals without the field", {}, { path: "/deploy/status", op: "equals", value: text("failed") }, false],
    ["notEquals without the field", {}, { path: "/deploy/status", op: "notEquals", value: text("failed") }, false],
    ["exists without the field", {}, { path: "/deploy/status", op: "exists", value: null }, false],
    ["exists with the field", failed, { path: "/deploy/status", op: "exists", value: null }, true],
    ["equality is strict", { n: "1" }, { path: "/n", op: "equals", value: { kind: "number", value: 1 } }, false],
    ["a number typed 1e3", { n: 1000 }, { path: "/n", op: "equals", value: { kind: "number", value: parseNumber("1e3") } }, true],
    ["null kind", { n: null }, { path: "/n", op: "equals", value: { kind: "null" } }, true],
    ["an object is no scalar", { n: {} }, { path: "/n", op: "notEquals", value: text("x") }, false],
    ["array index", { a: ["x", "y"] }, { path: "/a/1", op: "equals", value: text("y") }, true],
    ["array index with a leading zero", { a: ["x", "y"] }, { path: "/a/01", op: "exists", value: null }, false],
    ["inherited keys are missing", {}, { path: "/constructor", op: "exists", value: null }, false],
  ])("%s", (_name, delivery, filter, runs) => {
    expect(previewRules(rules([filter as WebhookFilter]), delivery)?.runs).toBe(runs);
  });

  it("passes the usable context values only", () => {
    const delivery = { service: "api", nested: { x: 1 }, big: 2 ** 60 };
    expect(previewRules(rules([], ["/service", "/nested", "/big", "/missing"]), delivery)).toEqual({ runs: true, context: { "/service": "api" } });
    expect(previewRules(rules([{ path: "", op: "exists", value: null }]), delivery)).toBeNull();
  });
});

describe("payload rule checks", () => {
  it.each([
    ["/a/b", true],
    ["a", false],
    ["/a~2", false],
    ["/a~0~1", true],
    ["/a\u0001", false],
    ["/a\u0080", false],
    ["/a\u009f", false],
    ["/a\u00a0", true],
    ["/1/2/3/4/5/6/7/8/9/10", true],
    ["/1/2/3/4/5/6/7/8/9/10/11", false],
    [`/${"x".repeat(159)}`, true],
    [`/${"x".repeat(160)}`, false],
    ["/\ud800", false],
  ])("path %j valid: %s", (path, valid) => expect(validPath(path)).toBe(valid));

  const filter = (value: WebhookFilter["value"], op: WebhookFilter["op"] = "equals"): WebhookFilter => ({ path: "/a", op, value });
  it.each([
    ["no rules at all", null, true],
    ["empty rules", rules([]), false],
    ["a text of 512 bytes", rules([filter(text("é".repeat(256)))]), true],
    ["a text over 512 bytes", rules([filter(text("x".repeat(513)))]), false],
    ["exists with a value", rules([filter(text("x"), "exists")]), false],
    ["equals without a value", rules([filter(null)]), false],
    ["a value of another type", rules([filter({ kind: "number", value: "1" as unknown as number })]), false],
    ["a number past 2^53 - 1", rules([filter({ kind: "number", value: 2 ** 53 })]), false],
    ["nine filters", rules(Array.from({ length: 9 }, () => filter(text("x")))), false],
    ["thirteen context paths", rules([], Array.from({ length: 13 }, (_, i) => `/f${i}`)), false],
    ["a context path twice", rules([], ["/a", "/a"]), false],
  ])("%s", (_name, value, valid) => expect(validRules(value)).toBe(valid));

  it.each([
    ["1", 1],
    ["-2.5", -2.5],
    [".5", 0.5],
    ["3.", 3],
    ["1e3", 1000],
    ["1E-2", 0.01],
    ["", null],
    ["0x10", null],
    ["1e", null],
    ["+1", null],
    ["Infinity", null],
  ])("number %j", (typed, value) => expect(parseNumber(typed)).toBe(value));
});

describe("example fields", () => {
  it("walks depth first, escapes keys and quotes odd display names", () => {
    const example = parseExample(JSON.stringify({ "a/b": 1, "x.y": { "": true }, list: [null, { k: "v" }] }));
    expect(exampleFields(example!)).toEqual([
      { path: "/a~1b", scalar: true },
      { path: "/x.y", scalar: false },
      { path: "/x.y/", scalar: true },
      { path: "/list", scalar: false },
      { path: "/list/0", scalar: true },
      { path: "/list/1", scalar: false },
      { path: "/list/1/k", scalar: true },
    ]);
    expect(["/a~1b", "/x.y/", "/list/1/k"].map(displayName)).toEqual(["a/b", '"x.y".""', "list.1.k"]);
    expect(readPath(example, "/a~1b")).toBe(1);
  });

  it("takes at most 100 fields and ten levels", () => {
    const wide = Object.fromEntries(Array.from({ length: 150 }, (_, i) => [`k${i}`, i]));
    expect(exampleFields(wide)).toHaveLength(100);
    let deep: Record<string, unknown> = { leaf: 1 };
    for (let i = 0; i < 12; i++) deep = { d: deep };
    expect(Math.max(...exampleFields(deep as never).map((f) => f.path.split("/").length - 1))).toBe(10);
  });

  it.each([
    ["an object", '{"a":1}', true],
    ["an array", "[1]", false],
    ["a number", "3", false],
    ["broken text", "{", false],
    ["300 KB", JSON.stringify({ a: "x".repeat(300_000) }), false],
  ])("example %s accepted: %s", (_name, typed, accepted) => expect(parseExample(typed) !== null).toBe(accepted));
});
