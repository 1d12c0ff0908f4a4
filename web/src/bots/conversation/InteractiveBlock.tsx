// An interface a bot embedded in its reply: cards, tables, small drawings, local controls with
// calculated values, and forms whose answer goes back to the bot as an ordinary message. A block
// that fails validation shows a short note instead, never a part of itself.
import { useMemo, useState, type ReactNode } from "react";
import { toast } from "sonner";
import { conversationCopy } from "./conversation-copy";
import { acceptsChange, formAnswer, parseLayout, resolveLayout, type ResolvedLayout, type StateValue, type UiLayout, type UiState } from "./ui-layout";
import { clippedChange } from "../../lib/characters";

const c = conversationCopy;
const GAPS: Record<string, string> = { sm: "0.25rem", md: "0.625rem", lg: "1rem" };
const TONES: Record<string, string> = {
  default: "var(--foreground)",
  muted: "var(--muted-foreground)",
  added: "var(--diff-added, #39885f)",
  modified: "var(--diff-modified, #b67421)",
  removed: "var(--diff-removed, #dc5881)",
  agent: "var(--agent, #6e6cc8)",
  grid: "var(--border)",
};
/** Characters a text control accepts; a longer paste is cut. */
const FIELD_CHARS = 4000;
type FormStatus = "idle" | "sending" | "sent" | "failed";

type Context = {
  layout: ResolvedLayout;
  interactive: boolean;
  setValue(key: string, value: StateValue): void;
  chosen: Record<string, string[]>;
  choose(key: string, values: string[]): void;
  forms: Record<string, FormStatus>;
  submit(formKey: string): void;
  /** Sets the line under the drawing a shape is in: `kind` says which of hover, focus and pin the
   * shape's text (or null) sets; `toggle` flips a pin. */
  setDetail(kind: "hover" | "focus" | "pin", text: string | null, toggle?: boolean): void;
};

const str = (v: unknown) => (typeof v === "string" ? v : "");
const stateKey = (bind: unknown) => str(bind).slice(1);

function formatValue(props: Record<string, unknown>): string {
  const value = props.value;
  if (typeof value === "string") return value;
  const digits = props.digits as number;
  const currency = props.currency as string | undefined;
  const formatted = new Intl.NumberFormat(props.locale as string, currency ? { style: "currency", currency, minimumFractionDigits: digits, maximumFractionDigits: digits } : { maximumFractionDigits: digits }).format(value as number);
  return props.unit ? `${formatted} ${props.unit as string}` : formatted;
}

function Node({ id, ctx, inForm }: { id: string; ctx: Context; inForm: string | null }): ReactNode {
  const element = ctx.layout.elements[id];
  const p = element.props;
  const kids = (form = inForm) => element.children.map((child) => <Node key={child} id={child} ctx={ctx} inForm={form} />);
  const disabled = !ctx.interactive || (inForm !== null && (ctx.forms[inForm] === "sending" || ctx.forms[inForm] === "sent"));
  const value = ctx.layout.state[stateKey(p.bind)];
  switch (element.type) {
    case "Stack":
      return <div className="flex flex-col" style={{ gap: GAPS[p.gap as string] }}>{kids()}</div>;
    case "Row":
      return <div className={`flex items-center ${p.wrap ? "flex-wrap" : ""}`} style={{ gap: GAPS[p.gap as string] }}>{kids()}</div>;
    case "Card":
      return (
        <section className="rounded-md border border-hairline p-3">
          {p.title !== undefined && <h4 className="mb-2 font-medium">{str(p.title)}</h4>}
          <div className="flex flex-col gap-2">{kids()}</div>
        </section>
      );
    case "Heading":
      return p.level === 3 ? <h4 className="font-medium text-muted-foreground">{str(p.text)}</h4> : <h3 className="font-semibold">{str(p.text)}</h3>;
    case "Text":
      return <p className={`whitespace-pre-wrap ${p.tone === "muted" ? "text-muted-foreground" : ""}`}>{str(p.text)}</p>;
    case "Divider":
      return <hr className="border-hairline" />;
    case "Table": {
      const headers = p.headers as string[];
      const rows = p.rows as string[][];
      return (
        <div className="overflow-x-auto">
          <table className="w-full border-collapse">
            {headers.length > 0 && (
              <thead>
                <tr>{headers.map((h, i) => <th key={i} className="bg-muted px-2 py-1 text-left font-medium">{h}</th>)}</tr>
              </thead>
            )}
            <tbody>
              {kids()}
              {rows.map((row, r) => (
                <tr key={`static-${r}`}>{row.map((cell, i) => <td key={i} className="border-t border-hairline px-2 py-1">{cell}</td>)}</tr>
              ))}
            </tbody>
          </table>
        </div>
      );
    }
    case "TableRow":
      return <tr>{kids()}</tr>;
    case "TableCell": {
      const align = p.align === "right" ? "text-right" : "text-left";
      return p.heading ? <th scope="row" className={`border-t border-hairline px-2 py-1 font-medium ${align}`}>{kids()}</th> : <td className={`border-t border-hairline px-2 py-1 ${align}`}>{kids()}</td>;
    }
    case "Checkbox":
    case "Switch":
      return (
        <label className="flex items-center gap-2">
          <input type="checkbox" role={element.type === "Switch" ? "switch" : undefined} checked={value === true} disabled={disabled} onChange={(e) => ctx.setValue(stateKey(p.bind), e.target.checked)} />
          {str(p.label)}
        </label>
      );
    case "Input":
      return (
        <label className="flex flex-col gap-1">
          {str(p.label)}
          <input value={str(value)} placeholder={str(p.placeholder)} disabled={disabled} onChange={clippedChange(FIELD_CHARS, (text) => ctx.setValue(stateKey(p.bind), text))} className="rounded border border-input bg-background px-2 py-1" />
        </label>
      );
    case "Select":
      return (
        <label className="flex flex-col gap-1">
          {str(p.label)}
          <select value={str(value)} disabled={disabled} onChange={(e) => ctx.setValue(stateKey(p.bind), e.target.value)} className="rounded border border-input bg-background px-2 py-1">
            {value === "" && <option value="">{str(p.label)}</option>}
            {(p.options as string[]).map((o) => <option key={o} value={o}>{o}</option>)}
          </select>
        </label>
      );
    case "Collapsible":
      return (
        <details open={p.initiallyOpen === true} className="rounded border border-hairline px-2 py-1">
          <summary className="cursor-pointer">{str(p.label)}</summary>
          <div className="flex flex-col gap-2 pt-2">{kids()}</div>
        </details>
      );
    case "NumberInput":
    case "Slider": {
      const slider = element.type === "Slider";
      const set = (raw: string) => {
        const n = Number(raw);
        if (raw !== "" && Number.isFinite(n)) ctx.setValue(stateKey(p.bind), n);
      };
      return (
        <label className="flex flex-col gap-1">
          <span className="flex justify-between">
            {str(p.label)}
            {slider && <span className="text-muted-foreground">{`${String(value)}${p.unit ? ` ${str(p.unit)}` : ""}`}</span>}
          </span>
          <input type={slider ? "range" : "number"} min={p.min as number} max={p.max as number} step={p.step as number} value={value as number} disabled={disabled} onChange={(e) => set(e.target.value)} className={slider ? "" : "rounded border border-input bg-background px-2 py-1"} />
        </label>
      );
    }
    case "Value":
      return (
        <div className="flex flex-col">
          <span className="text-meta text-muted-foreground">{str(p.label)}</span>
          <span className="font-medium">{formatValue(p)}</span>
        </div>
      );
    case "Copy":
      return (
        <button
          type="button"
          onClick={() => navigator.clipboard.writeText(str(p.text)).then(() => toast.success(c.reply.copied), () => toast.error(c.reply.copyFailed))}
          className="self-start rounded border border-input px-2 py-1 hover:bg-accent"
        >
          {str(p.label)}
        </button>
      );
    case "Form": {
      const status = ctx.forms[id] ?? "idle";
      return (
        <form
          className="flex flex-col gap-2"
          onSubmit={(event) => {
            event.preventDefault();
            ctx.submit(id);
          }}
        >
          {p.title !== undefined && <h4 className="font-medium">{str(p.title)}</h4>}
          {kids(id)}
          <div className="flex items-center gap-2">
            <button type="submit" disabled={disabled || status === "sending" || status === "sent"} className="rounded-md bg-primary px-3 py-1 text-primary-foreground disabled:opacity-50">
              {str(p.submitLabel)}
            </button>
            {status === "sending" && <span className="text-muted-foreground">{c.form.sending}</span>}
            <span aria-live="polite">{status === "sent" ? c.form.sent : ""}</span>
            {status === "failed" && <span role="alert" className="text-destructive">{c.form.failed}</span>}
          </div>
        </form>
      );
    }
    case "ChoiceField": {
      const picked = ctx.chosen[id] ?? [];
      const toggle = (option: string) => {
        if (p.multiple) ctx.choose(id, picked.includes(option) ? picked.filter((v) => v !== option) : [...picked, option]);
        else ctx.choose(id, [option]);
      };
      return (
        <fieldset className="flex flex-col gap-1">
          <legend>{str(p.label)}</legend>
          <div className="flex flex-wrap gap-1">
            {(p.options as string[]).map((o) => (
              <button key={o} type="button" aria-pressed={picked.includes(o)} disabled={disabled} onClick={() => toggle(o)} className={`rounded-full border px-2 py-0.5 ${picked.includes(o) ? "border-primary bg-accent" : "border-input"}`}>
                {o}
              </button>
            ))}
          </div>
        </fieldset>
      );
    }
    case "TextField": {
      const text = ctx.chosen[id]?.[0] ?? "";
      const field = { value: text, placeholder: str(p.placeholder), disabled, className: "rounded border border-input bg-background px-2 py-1" };
      return (
        <label className="flex flex-col gap-1">
          {str(p.label)}
          {p.multiline ? <textarea rows={3} {...field} onChange={clippedChange(FIELD_CHARS, (text) => ctx.choose(id, [text]))} /> : <input {...field} onChange={clippedChange(FIELD_CHARS, (text) => ctx.choose(id, [text]))} />}
        </label>
      );
    }
    case "Svg":
      return <Drawing id={id} ctx={ctx} inForm={inForm} />;
    case "Line":
      return <line x1={p.x1 as number} y1={p.y1 as number} x2={p.x2 as number} y2={p.y2 as number} stroke={TONES[p.tone as string]} strokeWidth={p.width as number} />;
    case "Label":
      return <text x={p.x as number} y={p.y as number} fill={TONES[p.tone as string]} fontSize={12} fontFamily="sans-serif" style={{ userSelect: "none" }}>{str(p.text)}</text>;
    case "Rect":
    case "Circle": {
      const shape =
        element.type === "Rect" ? (
          <rect x={p.x as number} y={p.y as number} width={p.width as number} height={p.height as number} rx={Math.min(3, (p.width as number) / 2, (p.height as number) / 2)} fill={TONES[p.tone as string]} />
        ) : (
          <circle cx={p.cx as number} cy={p.cy as number} r={p.r as number} fill={TONES[p.tone as string]} />
        );
      const info = p.detail as { label: string; value: string } | undefined;
      if (!info) return shape;
      const text = `${info.label}: ${info.value}`;
      return (
        <g
          role="button"
          tabIndex={0}
          aria-label={text}
          onMouseEnter={() => ctx.setDetail("hover", text)}
          onFocus={() => ctx.setDetail("focus", text)}
          onMouseLeave={() => ctx.setDetail("hover", null)}
          onBlur={() => ctx.setDetail("focus", null)}
          onClick={() => ctx.setDetail("pin", text)}
          onKeyDown={(e) => {
            if (e.key === "Enter" || e.key === " ") {
              e.preventDefault();
              ctx.setDetail("pin", text, true);
            }
            if (e.key === "Escape") ctx.setDetail("pin", null);
          }}
        >
          {shape}
        </g>
      );
    }
    default:
      return null;
  }
}

/** A drawing with its own detail line: what is hovered, focused or pinned in it, in that order. */
function Drawing({ id, ctx, inForm }: { id: string; ctx: Context; inForm: string | null }) {
  const [hover, setHover] = useState<string | null>(null);
  const [focused, setFocused] = useState<string | null>(null);
  const [pinned, setPinned] = useState<string | null>(null);
  const element = ctx.layout.elements[id];
  const p = element.props;
  const inner: Context = {
    ...ctx,
    setDetail(kind, text, toggle = false) {
      if (kind === "hover") setHover(text);
      else if (kind === "focus") setFocused(text);
      else setPinned((old) => (toggle && old === text ? null : text));
    },
  };
  return (
    <figure className="flex flex-col gap-1">
      <svg viewBox={`0 0 ${p.width as number} ${p.height as number}`} className="max-h-56 w-full" role="img" aria-label={str(p.label)}>
        {element.children.map((child) => <Node key={child} id={child} ctx={inner} inForm={inForm} />)}
      </svg>
      <figcaption className="text-meta text-muted-foreground">{str(p.label)}</figcaption>
      <p aria-live="polite" className="min-h-4 text-meta">{hover ?? focused ?? pinned ?? ""}</p>
    </figure>
  );
}

type Props = { raw: string; interactive: boolean; onSend(text: string): Promise<boolean> };

export function InteractiveBlock({ raw, interactive, onSend }: Props) {
  const layout: UiLayout | null = useMemo(() => parseLayout(raw), [raw]);
  const [changes, setChanges] = useState<UiState>({});
  const [chosen, setChosen] = useState<Record<string, string[]>>({});
  const [forms, setForms] = useState<Record<string, FormStatus>>({});
  const resolved = useMemo(() => (layout ? resolveLayout(layout, changes) : null), [layout, changes]);
  if (!layout || !resolved) return <p className="text-muted-foreground">{c.reply.notShown}</p>;
  const ctx: Context = {
    layout: resolved,
    interactive,
    setValue(key, value) {
      if (interactive && acceptsChange(layout, changes, key, value)) setChanges({ ...changes, [key]: value });
    },
    chosen,
    choose: (key, values) => interactive && setChosen({ ...chosen, [key]: values }),
    forms,
    submit(formKey) {
      if (!interactive || forms[formKey] === "sending" || forms[formKey] === "sent") return;
      setForms((old) => ({ ...old, [formKey]: "sending" }));
      void onSend(formAnswer(resolved, formKey, chosen)).then((ok) => setForms((old) => ({ ...old, [formKey]: ok ? "sent" : "failed" })));
    },
    // Each drawing keeps its own detail line.
    setDetail() {},
  };
  const root = resolved.elements[resolved.root].type;
  const body = <Node id={resolved.root} ctx={ctx} inForm={null} />;
  return <div className="max-w-3xl">{root === "Card" || root === "Svg" ? body : <div className="rounded-md border border-hairline p-3">{body}</div>}</div>;
}
