// The interface a bot may embed in a reply: a JSON layout of elements from a fixed catalogue,
// with local state and calculated values. A block that breaks any rule is not shown at all, so this
// module is the final judge of what the bot wrote.

import { charCount } from "../../lib/characters";

export type StateValue = number | string | boolean;
export type UiState = Record<string, StateValue>;
export type UiElement = { type: string; props: Record<string, unknown>; children: string[] };
export type UiLayout = { root: string; state: UiState | null; elements: Record<string, UiElement> };
/** A layout whose properties are resolved against a state and completed with defaults. */
export type ResolvedLayout = { root: string; state: UiState; elements: Record<string, UiElement> };

const RAW_LIMIT = 64_000;
const ELEMENT_LIMIT = 80;
const STATE_LIMIT = 80;
const CHILD_LIMIT = 40;
const DEPTH_LIMIT = 8;
const TEXT_LIMIT = 12_000;
const STATE_TEXT_LIMIT = 4000;
const NUMBER_LIMIT = 1_000_000_000_000;
const STATE_KEY = /^[a-z][a-z0-9-]{0,63}$/;
const ELEMENT_KEY = /^[a-z0-9-][a-zA-Z0-9-]{0,63}$/;
const FORBIDDEN_KEYS = new Set(["__proto__", "constructor", "prototype"]);

class Invalid extends Error {}
const fail = (): never => {
  throw new Invalid();
};
const check = (condition: boolean) => {
  if (!condition) fail();
};

const isPlainObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value) && Object.getPrototypeOf(value) === Object.prototype;
const hasOnlyKeys = (value: Record<string, unknown>, allowed: string[]) => Object.keys(value).every((key) => allowed.includes(key));

export function isStateValue(value: unknown): value is StateValue {
  if (typeof value === "boolean") return true;
  if (typeof value === "number") return Number.isFinite(value) && Math.abs(value) <= NUMBER_LIMIT;
  return typeof value === "string" && charCount(value) <= STATE_TEXT_LIMIT;
}

/** Reads the JSON and checks the shape of the layout, without resolving anything. */
export function parseLayout(raw: string): UiLayout | null {
  try {
    check(charCount(raw) <= RAW_LIMIT);
    const layout: unknown = JSON.parse(raw);
    check(isPlainObject(layout));
    const { root, state, elements } = layout as Record<string, unknown>;
    check(hasOnlyKeys(layout as Record<string, unknown>, ["root", "state", "elements"]));
    check(typeof root === "string" && isPlainObject(elements));
    if (state !== undefined) {
      check(isPlainObject(state));
      const entries = Object.entries(state as Record<string, unknown>);
      check(entries.length <= STATE_LIMIT && entries.every(([key, value]) => STATE_KEY.test(key) && isStateValue(value)));
    }
    const list = Object.entries(elements as Record<string, unknown>);
    check(list.length <= ELEMENT_LIMIT);
    for (const [key, element] of list) {
      check(ELEMENT_KEY.test(key) && !(key in Object.prototype));
      check(isPlainObject(element) && hasOnlyKeys(element, ["type", "props", "children"]));
      const { type, props, children } = element as Record<string, unknown>;
      check(typeof type === "string" && isPlainObject(props) && Array.isArray(children));
      check((children as unknown[]).length <= CHILD_LIMIT && (children as unknown[]).every((child) => typeof child === "string"));
    }
    check(Object.hasOwn(elements as object, root as string));
    return { root: root as string, state: (state as UiState | undefined) ?? null, elements: elements as Record<string, UiElement> };
  } catch {
    return null;
  }
}

/** Resolves `$state` and `$computed` expressions in a property value. */
function resolve(value: unknown, state: UiState | null, depth: number): unknown {
  check(depth <= DEPTH_LIMIT);
  if (Array.isArray(value)) return value.map((item) => resolve(item, state, depth + 1));
  if (!isPlainObject(value)) return value;
  if ("$state" in value) {
    check(hasOnlyKeys(value, ["$state"]));
    const path = value.$state;
    check(typeof path === "string" && path.startsWith("/") && STATE_KEY.test(path.slice(1)));
    check(state !== null && Object.hasOwn(state, (path as string).slice(1)));
    return state![(path as string).slice(1)];
  }
  if ("$computed" in value) {
    check(hasOnlyKeys(value, ["$computed", "args"]) && Array.isArray(value.args));
    const args = (value.args as unknown[]).map((arg) => resolve(arg, state, depth + 1));
    check(args.length >= 1 && args.length <= 40);
    const result = compute(value.$computed, args);
    check(isStateValue(result));
    return result;
  }
  const out: Record<string, unknown> = {};
  for (const [key, inner] of Object.entries(value)) {
    check(!key.startsWith("$") && !FORBIDDEN_KEYS.has(key));
    out[key] = resolve(inner, state, depth + 1);
  }
  return out;
}

function compute(operation: unknown, args: unknown[]): unknown {
  if (operation === "concat") {
    check(args.every(isStateValue));
    return args.map(String).join("");
  }
  check(args.every((arg) => typeof arg === "number" && Number.isFinite(arg)));
  const numbers = args as number[];
  switch (operation) {
    case "sum":
      return numbers.reduce((a, b) => a + b, 0);
    case "multiply":
      return numbers.reduce((a, b) => a * b, 1);
    case "subtract":
      check(numbers.length === 2);
      return numbers[0] - numbers[1];
    case "divide":
      check(numbers.length === 2);
      return numbers[0] / numbers[1];
    default:
      return fail();
  }
}

// Property rules of the catalogue.
type Rule = { optional?: boolean; fallback?: unknown; test(value: unknown, props: Record<string, unknown>, state: UiState): boolean };
const isText = (min: number, max: number) => (v: unknown) => {
  if (typeof v !== "string") return false;
  const count = charCount(v);
  return count >= min && count <= max;
};
const text = (min: number, max: number, optional = false): Rule => ({ optional, test: isText(min, max) });
const oneOf = (values: unknown[], fallback?: unknown): Rule => ({ optional: fallback !== undefined, fallback, test: (v) => values.includes(v) });
const flag = (fallback = false): Rule => ({ optional: true, fallback, test: (v) => typeof v === "boolean" });
const between = (min: number, max: number, options: { whole?: boolean; fallback?: number; optional?: boolean } = {}): Rule => ({
  optional: options.optional ?? options.fallback !== undefined,
  fallback: options.fallback,
  test: (v) => typeof v === "number" && Number.isFinite(v) && v >= min && v <= max && (!options.whole || Number.isInteger(v)),
});
const finite = (fallback: number): Rule => ({ optional: true, fallback, test: (v) => typeof v === "number" && Number.isFinite(v) });
const distinctTexts = (most: number, max: number): Rule => ({
  test: (v) => Array.isArray(v) && v.length >= 1 && v.length <= most && v.every(isText(1, max)) && new Set(v).size === v.length,
});
const bound = (fits: (value: StateValue, props: Record<string, unknown>) => boolean): Rule => ({
  test: (v, props, state) => {
    if (typeof v !== "string" || !v.startsWith("/")) return false;
    const key = v.slice(1);
    return STATE_KEY.test(key) && Object.hasOwn(state, key) && fits(state[key], props);
  },
});
const TONES = ["default", "muted", "added", "modified", "removed", "agent", "grid"];
const GAPS = ["sm", "md", "lg"];
const label = text(1, 120);
const detail: Rule = {
  optional: true,
  test: (v) => isPlainObject(v) && hasOnlyKeys(v, ["label", "value"]) && isText(1, 120)(v.label) && isText(1, 80)(v.value),
};
const coordinate = between(0, 800);
const numberRules = {
  label,
  min: finite(0),
  max: finite(100),
  step: { optional: true, fallback: 1, test: (v: unknown) => typeof v === "number" && Number.isFinite(v) && v > 0 },
  bind: bound((value, props) => typeof value === "number" && value >= ((props.min as number) ?? 0) && value <= ((props.max as number) ?? 100)),
};

const CATALOGUE: Record<string, Record<string, Rule>> = {
  Stack: { gap: oneOf(GAPS, "md") },
  Row: { gap: oneOf(GAPS, "md"), wrap: flag() },
  Card: { title: text(1, 120, true) },
  Heading: { text: text(1, 200), level: oneOf([2, 3], 2) },
  Text: { text: text(1, 4000), tone: oneOf(["default", "muted"], "default") },
  Table: {
    headers: { optional: true, fallback: [], test: (v) => Array.isArray(v) && v.length <= 8 && v.every(isText(1, 80)) },
    rows: {
      optional: true,
      fallback: [],
      test: (v, props) =>
        Array.isArray(v) &&
        v.length <= 50 &&
        v.every((row) => Array.isArray(row) && row.length === ((props.headers as unknown[] | undefined)?.length ?? 0) && row.every(isText(0, 200))),
    },
  },
  TableRow: {},
  TableCell: { heading: flag(), align: oneOf(["left", "right"], "left") },
  Checkbox: { label, bind: bound((v) => typeof v === "boolean") },
  Switch: { label, bind: bound((v) => typeof v === "boolean") },
  Input: { label, bind: bound((v) => typeof v === "string"), placeholder: text(1, 120, true) },
  Select: { label, options: distinctTexts(24, 80), bind: bound((v, props) => v === "" || (props.options as unknown[]).includes(v)) },
  Collapsible: { label, initiallyOpen: flag() },
  NumberInput: numberRules,
  Slider: { ...numberRules, unit: text(0, 24, true) },
  Value: {
    label,
    value: { test: (v) => (typeof v === "number" && Number.isFinite(v)) || isText(0, 200)(v) },
    currency: { optional: true, test: (v) => ["BRL", "USD", "EUR", "GBP"].includes(v as string) },
    locale: oneOf(["pt-BR", "en-US", "es-ES", "fr-FR"], "en-US"),
    unit: text(0, 24, true),
    digits: between(0, 4, { whole: true, fallback: 2 }),
  },
  Copy: { label: text(1, 100), text: text(1, 4000) },
  Divider: {},
  Form: { title: text(1, 120, true), submitLabel: text(1, 40) },
  ChoiceField: { label, options: distinctTexts(12, 80), multiple: flag() },
  TextField: { label, placeholder: text(1, 120, true), multiline: flag() },
  Svg: { label, width: between(40, 800, { whole: true }), height: between(40, 600, { whole: true }) },
  Line: { x1: coordinate, y1: coordinate, x2: coordinate, y2: coordinate, tone: oneOf(TONES, "default"), width: between(1, 4, { fallback: 1 }) },
  Rect: { x: coordinate, y: coordinate, width: coordinate, height: coordinate, tone: oneOf(TONES, "default"), detail },
  Circle: { cx: coordinate, cy: coordinate, r: between(1, 400), tone: oneOf(TONES, "default"), detail },
  Label: { x: coordinate, y: coordinate, text: text(1, 80), tone: oneOf(TONES, "muted") },
};

const BLOCKS = new Set(["Stack", "Row", "Card", "Heading", "Text", "Table", "Svg", "Form", "Checkbox", "Input", "Select", "Collapsible", "Switch", "Slider", "NumberInput", "Value", "Copy", "Divider"]);
const FIELDS = new Set(["ChoiceField", "TextField"]);
const CONTAINERS = new Set(["Stack", "Row", "Card", "Collapsible", "TableCell", "Form"]);
const SHAPES = new Set(["Line", "Rect", "Circle", "Label"]);

/** Whether an element of type `child` may sit directly in one of type `parent`. */
function allowedIn(parent: string, child: string): boolean {
  if (CONTAINERS.has(parent)) return BLOCKS.has(child) || FIELDS.has(child);
  if (parent === "Table") return child === "TableRow";
  if (parent === "TableRow") return child === "TableCell";
  if (parent === "Svg") return SHAPES.has(child);
  return false;
}

function textLength(value: unknown): number {
  if (typeof value === "string") return charCount(value);
  if (Array.isArray(value)) return value.reduce((sum: number, item) => sum + textLength(item), 0);
  if (isPlainObject(value)) return Object.values(value).reduce((sum: number, item) => sum + textLength(item), 0);
  return 0;
}

/**
 * Resolves the properties of one element against the state and checks them against the catalogue.
 * Answers them completed with defaults, and the characters of text the element itself carries
 * (defaults filled in here are not the bot's text and do not count).
 */
function resolveProps(element: UiElement, state: UiState | null): { props: Record<string, unknown>; text: number } {
  const rules = CATALOGUE[element.type];
  check(rules !== undefined);
  const resolved = resolve(element.props, state, 1) as Record<string, unknown>;
  check(hasOnlyKeys(resolved, Object.keys(rules)));
  const complete: Record<string, unknown> = {};
  for (const [name, rule] of Object.entries(rules)) {
    if (resolved[name] === undefined) {
      check(rule.optional === true);
      if (rule.fallback !== undefined) complete[name] = rule.fallback;
    } else {
      complete[name] = resolved[name];
    }
  }
  for (const [name, rule] of Object.entries(rules)) {
    if (complete[name] !== undefined) check(rule.test(complete[name], complete, state ?? {}));
  }
  if (element.type === "NumberInput" || element.type === "Slider") check((complete.max as number) > (complete.min as number));
  return { props: complete, text: textLength(resolved) };
}

/**
 * Validates a layout against a state (the block's own, overlaid with the person's changes)
 * and answers it resolved, or null when the block must not be shown.
 */
export function resolveLayout(layout: UiLayout, changes: UiState = {}): ResolvedLayout | null {
  try {
    const state: UiState | null = layout.state === null ? null : { ...layout.state, ...changes };
    if (state !== null) check(Object.values(state).every(isStateValue));
    const elements: Record<string, UiElement> = {};
    let total = state === null ? 0 : textLength(Object.values(state));
    for (const [key, element] of Object.entries(layout.elements)) {
      const { props, text } = resolveProps(element, state);
      total += text;
      elements[key] = { ...element, props };
    }
    check(total <= TEXT_LIMIT);
    check(BLOCKS.has(elements[layout.root].type));
    const seen = new Set<string>();
    const walk = (key: string, depth: number, inForm: boolean) => {
      check(!seen.has(key) && depth <= DEPTH_LIMIT);
      seen.add(key);
      const element = elements[key];
      if (FIELDS.has(element.type)) check(inForm);
      if (element.type === "Form") check(!inForm);
      for (const child of element.children) {
        check(Object.hasOwn(elements, child) && allowedIn(element.type, elements[child].type));
        walk(child, depth + 1, inForm || element.type === "Form");
      }
    };
    walk(layout.root, 1, false);
    check(seen.size === Object.keys(elements).length);
    return { root: layout.root, state: state ?? {}, elements };
  } catch (error) {
    if (error instanceof Invalid) return null;
    throw error;
  }
}

/** Parses and validates a block in one step. */
export function validateBlock(raw: string): ResolvedLayout | null {
  const layout = parseLayout(raw);
  return layout === null ? null : resolveLayout(layout);
}

/** Whether the person may set `key` to `value`: the block must still validate with the change. */
export function acceptsChange(layout: UiLayout, changes: UiState, key: string, value: unknown): boolean {
  if (layout.state === null || !Object.hasOwn(layout.state, key) || !isStateValue(value)) return false;
  return resolveLayout(layout, { ...changes, [key]: value }) !== null;
}

/**
 * The text a form sends: its title, then one line per field, "<label>: <values>", in the order
 * of the tree. `chosen` holds the values of the form's own fields by element key.
 */
export function formAnswer(layout: ResolvedLayout, formKey: string, chosen: Record<string, string[]>): string {
  const form = layout.elements[formKey];
  const lines: string[] = typeof form.props.title === "string" ? [form.props.title] : [];
  const visit = (key: string) => {
    const element = layout.elements[key];
    const { label, bind } = element.props;
    if (typeof label === "string") {
      let values: string[] | null = null;
      if (element.type === "ChoiceField" || element.type === "TextField") values = (chosen[key] ?? []).filter((v) => v !== "");
      else if (typeof bind === "string") values = [String(layout.state[bind.slice(1)])];
      if (values !== null) lines.push(`${label}: ${values.length > 0 ? values.join(", ") : "(no answer)"}`);
    }
    for (const child of element.children) visit(child);
  };
  for (const child of form.children) visit(child);
  return lines.join("\n");
}
