// The payload rules of a webhook trigger: which JSON Pointer paths are valid, which values can be
// matched or passed on, the fields an example delivery offers, and the preview of a rule on a
// delivery. The back end applies the same rules to real deliveries.
import type { WebhookFilter, WebhookPayloadConfig, WebhookScalar } from "../../bindings/commands";

export const MAX_FILTERS = 8;
export const MAX_CONTEXT = 12;
export const MAX_EXAMPLE_BYTES = 262_144;
const MAX_PATH_BYTES = 160;
const MAX_SEGMENTS = 10;
const MAX_TEXT_BYTES = 512;
const MAX_FIELDS = 100;
const MAX_DEPTH = 10;

type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
export type Scalar = null | boolean | number | string;

const encoder = new TextEncoder();

function hasLoneSurrogate(text: string): boolean {
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if (code >= 0xd800 && code <= 0xdbff) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) i++;
      else return true;
    } else if (code >= 0xdc00 && code <= 0xdfff) return true;
  }
  return false;
}

export function utf8Length(text: string): number {
  return encoder.encode(text).length;
}

export function validPath(path: string): boolean {
  if (!path.startsWith("/") || hasLoneSurrogate(path) || utf8Length(path) > MAX_PATH_BYTES) return false;
  if (path.split("/").length - 1 > MAX_SEGMENTS) return false;
  // Control characters, the C1 range included, as the back end refuses them.
  // eslint-disable-next-line no-control-regex
  if (/[\u0000-\u001f\u007f-\u009f]/.test(path)) return false;
  return !/~(?![01])/.test(path);
}

export function usableScalar(value: unknown): value is Scalar {
  if (value === null || typeof value === "boolean") return true;
  if (typeof value === "number") return Number.isFinite(value) && Math.abs(value) <= Number.MAX_SAFE_INTEGER;
  if (typeof value === "string") return !hasLoneSurrogate(value) && utf8Length(value) <= MAX_TEXT_BYTES;
  return false;
}

function validFilter(filter: WebhookFilter): boolean {
  if (!validPath(filter.path)) return false;
  const value = filter.value ?? null;
  if (filter.op === "exists") return value === null;
  if (value === null) return false;
  if (value.kind === "null") return true;
  return typeof value.value === value.kind && usableScalar(value.value);
}

export function validRules(rules: WebhookPayloadConfig | null): boolean {
  if (rules === null) return true;
  const { filters, contextPaths } = rules;
  if (filters.length + contextPaths.length === 0) return false;
  if (filters.length > MAX_FILTERS || contextPaths.length > MAX_CONTEXT) return false;
  if (!filters.every(validFilter) || !contextPaths.every(validPath)) return false;
  return new Set(contextPaths).size === contextPaths.length;
}

/** Rules without filters and context fields are stored as none. */
export function storedRules(rules: WebhookPayloadConfig | null): WebhookPayloadConfig | null {
  if (rules === null || rules.filters.length + rules.contextPaths.length === 0) return null;
  return rules;
}

const escapeSegment = (segment: string) => segment.replace(/~/g, "~0").replace(/\//g, "~1");
const unescapeSegment = (segment: string) => segment.replace(/~1/g, "/").replace(/~0/g, "~");

export function pathSegments(path: string): string[] {
  return path.split("/").slice(1).map(unescapeSegment);
}

/** The path as a person reads it: segments joined by ".", odd ones written as JSON strings. */
export function displayName(path: string): string {
  return pathSegments(path)
    .map((segment) => (segment === "" || /[.[\]]/.test(segment) ? JSON.stringify(segment) : segment))
    .join(".");
}

/** The value at the path, or undefined when it is missing. */
export function readPath(value: unknown, path: string): unknown {
  let current: unknown = value;
  for (const segment of pathSegments(path)) {
    if (Array.isArray(current)) {
      if (!/^(0|[1-9][0-9]{0,9})$/.test(segment)) return undefined;
      const index = Number(segment);
      if (index >= current.length) return undefined;
      current = current[index];
    } else if (current !== null && typeof current === "object") {
      if (!Object.prototype.hasOwnProperty.call(current, segment)) return undefined;
      current = (current as Record<string, unknown>)[segment];
    } else return undefined;
  }
  return current;
}

/** An example delivery: a JSON object of at most 256 KiB, or null. */
export function parseExample(text: string): Record<string, Json> | null {
  if (utf8Length(text) > MAX_EXAMPLE_BYTES) return null;
  try {
    const value = JSON.parse(text) as Json;
    return value !== null && typeof value === "object" && !Array.isArray(value) ? value : null;
  } catch {
    return null;
  }
}

export type ExampleField = { path: string; scalar: boolean };

/** The example's fields, depth first, at most 100 valid paths. */
export function exampleFields(example: Json): ExampleField[] {
  const fields: ExampleField[] = [];
  const walk = (value: Json, prefix: string, depth: number) => {
    const entries: [string, Json][] = Array.isArray(value)
      ? value.map((item, index) => [String(index), item])
      : value !== null && typeof value === "object"
        ? Object.entries(value)
        : [];
    for (const [key, child] of entries) {
      if (fields.length >= MAX_FIELDS) return;
      const path = `${prefix}/${escapeSegment(key)}`;
      if (!validPath(path)) continue;
      fields.push({ path, scalar: usableScalar(child) });
      if (depth + 1 < MAX_DEPTH) walk(child, path, depth + 1);
    }
  };
  walk(example, "", 0);
  return fields;
}

function scalarOf(value: WebhookScalar): Scalar {
  return value.kind === "null" ? null : value.value;
}

function holds(filter: WebhookFilter, delivery: unknown): boolean {
  const found = readPath(delivery, filter.path);
  if (filter.op === "exists") return found !== undefined;
  if (found === undefined || !usableScalar(found) || !filter.value) return false;
  const equal = found === scalarOf(filter.value);
  return filter.op === "equals" ? equal : !equal;
}

export type Preview = { runs: false } | { runs: true; context: Record<string, Scalar> };

/** Whether the rules would run on the delivery and what the bot would get; null for invalid rules. */
export function previewRules(rules: WebhookPayloadConfig | null, delivery: unknown): Preview | null {
  if (!validRules(rules)) return null;
  const filters = rules?.filters ?? [];
  if (!filters.every((filter) => holds(filter, delivery))) return { runs: false };
  const context: Record<string, Scalar> = {};
  for (const path of rules?.contextPaths ?? []) {
    const found = readPath(delivery, path);
    if (found !== undefined && usableScalar(found)) context[path] = found;
  }
  return { runs: true, context };
}

/** A typed decimal number, or null when the text is not one. */
export function parseNumber(text: string): number | null {
  if (!/^-?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$/.test(text)) return null;
  return Number(text);
}

export function summary(rules: WebhookPayloadConfig | null): string {
  const filters = rules?.filters.length ?? 0;
  const fields = rules?.contextPaths.length ?? 0;
  if (filters + fields === 0) return "No fields selected";
  return `${filters === 1 ? "1 filter" : `${filters} filters`} · ${fields === 1 ? "1 field" : `${fields} fields`}`;
}
