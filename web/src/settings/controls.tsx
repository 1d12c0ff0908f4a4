// Setting controls: each shows a label and a hint that an error replaces, and saves at once.
import * as SwitchPrimitive from "@radix-ui/react-switch";
import { Minus, Plus, RotateCcw } from "lucide-react";
import { useEffect, useId, useState, type ReactNode } from "react";
import { errorMessage } from "../ipc/error-message";
import { uiCopy } from "../lib/ui-copy";
import { shortConfigMessage } from "../stores/config-store";
import { textCommit } from "./text-commit";

const copy = uiCopy.settings.controls;

type CommonProps<T> = {
  id: string;
  label: string;
  hint: string;
  value: T;
  defaultValue: T;
  disabled: boolean;
  onCommit(value: T): Promise<unknown>;
};

/** Runs a commit and keeps its failure's short text for the control to show. */
function useCommit<T>(onCommit: (value: T) => Promise<unknown>) {
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const commit = async (value: T) => {
    setSaving(true);
    try {
      await onCommit(value);
      setError(null);
    } catch (failure) {
      setError(shortConfigMessage(errorMessage(failure)));
    } finally {
      setSaving(false);
    }
  };
  return { error, setError, saving, commit };
}

function Row({ id, label, hint, error, control, reset }: { id: string; label: string; hint: string; error: string | null; control: ReactNode; reset?: ReactNode }) {
  return (
    <div className="flex flex-wrap items-start justify-between gap-3 border-b border-hairline py-3 last:border-b-0">
      <div className="min-w-0 flex-1">
        <label htmlFor={id} className="text-ui font-medium">{label}</label>
        <p className={`mt-0.5 text-meta ${error ? "text-destructive" : "text-muted-foreground"}`} role={error ? "alert" : undefined}>
          {error ?? hint}
        </p>
      </div>
      <div className="flex items-center gap-2">
        {reset}
        {control}
      </div>
    </div>
  );
}

function ResetButton({ onClick, disabled }: { onClick(): void; disabled?: boolean }) {
  return (
    <button type="button" aria-label={copy.reset} title={copy.reset} disabled={disabled} onClick={onClick}
      className="rounded-md p-1 text-muted-foreground hover:bg-accent hover:text-accent-foreground disabled:opacity-50">
      <RotateCcw size={14} />
    </button>
  );
}

export type Option<T> = { value: T; label: string };

const inputClass =
  "h-8 rounded-md border border-input bg-transparent px-2 text-ui outline-none focus-visible:ring-1 focus-visible:ring-ring disabled:opacity-50";

/**
 * A select. Options are told apart by their value (null included). A value that is not an option
 * is shown as its own option, unless a custom choice exists: then the custom choice shows a text
 * field committed on blur.
 */
export function SelectControl<T extends string | number | null>(
  props: CommonProps<T> & { options: Option<T>[]; custom?: { label: string; placeholder: string }; resetTo?: T },
) {
  const { id, label, hint, value, defaultValue, disabled, options, custom } = props;
  const { error, saving, commit } = useCommit(props.onCommit);
  const known = options.some((o) => o.value === value);
  const [customOpen, setCustomOpen] = useState(false);
  const [draft, setDraft] = useState(known ? "" : String(value ?? ""));
  const showCustom = custom && (customOpen || !known);
  const all = !known && !custom ? [...options, { value, label: String(value) }] : options;
  const key = (v: T) => JSON.stringify(v);
  const CUSTOM = "__custom__";

  const commitCustom = async () => {
    const next = textCommit(draft, value === null ? null : String(value));
    // An empty text clears only a custom value.
    if (next.unchanged || (next.value === null && known)) return;
    await commit(next.value as T);
  };

  return (
    <Row id={id} label={label} hint={hint} error={error}
      reset={!disabled && value !== defaultValue ? <ResetButton disabled={saving} onClick={() => void commit(defaultValue)} /> : undefined}
      control={
        <div className="flex flex-col items-end gap-1.5">
          <select id={id} className={`${inputClass} min-w-48`} disabled={disabled || saving}
            value={showCustom ? CUSTOM : key(value)}
            onChange={(event) => {
              if (event.target.value === CUSTOM) {
                setCustomOpen(true);
                setDraft(known ? "" : String(value ?? ""));
                return;
              }
              setCustomOpen(false);
              const chosen = all.find((o) => key(o.value) === event.target.value);
              if (chosen && chosen.value !== value) void commit(chosen.value);
            }}>
            {all.map((o) => <option key={key(o.value)} value={key(o.value)}>{o.label}</option>)}
            {custom && <option value={CUSTOM}>{custom.label}</option>}
          </select>
          {showCustom && custom && (
            <input aria-label={`${label} (${custom.label})`} className={`${inputClass} min-w-48`} placeholder={custom.placeholder}
              value={draft} disabled={disabled || saving}
              onChange={(event) => setDraft(event.target.value)}
              onBlur={() => void commitCustom()}
              onKeyDown={(event) => event.key === "Enter" && event.currentTarget.blur()} />
          )}
        </div>
      }
    />
  );
}

type TextProps = Omit<CommonProps<string | null>, "defaultValue"> & { placeholder?: string; monospace?: boolean };

/**
 * Free text, one line (`rows` unset) or several. Shows the value or empty and commits on blur the
 * trimmed text, or null when empty; committing the current value only clears the error. Enter
 * blurs a one-line field. While a value is set, "Reset to default" commits null.
 */
function TextControl(props: TextProps & { rows?: number; browse?: { label: string; run(): void } }) {
  const { id, label, hint, value, disabled, placeholder, monospace, rows, browse } = props;
  const { error, setError, saving, commit } = useCommit(props.onCommit);
  const [draft, setDraft] = useState(value ?? "");
  useEffect(() => {
    setDraft(value ?? "");
  }, [value]);
  const onBlur = () => {
    const next = textCommit(draft, value);
    if (next.unchanged) {
      setDraft(value ?? "");
      setError(null);
    } else {
      void commit(next.value);
    }
  };
  const font = monospace ? " font-mono" : "";
  const field = rows
    ? <textarea id={id} rows={rows} className={`${inputClass} h-auto min-w-72 py-1.5${font}`} placeholder={placeholder}
        value={draft} disabled={disabled || saving} onChange={(event) => setDraft(event.target.value)} onBlur={onBlur} />
    : <input id={id} className={`${inputClass} min-w-64${font}`} placeholder={placeholder}
        value={draft} disabled={disabled || saving} onChange={(event) => setDraft(event.target.value)} onBlur={onBlur}
        onKeyDown={(event) => event.key === "Enter" && event.currentTarget.blur()} />;
  return (
    <Row id={id} label={label} hint={hint} error={error}
      reset={!disabled && value !== null ? <ResetButton disabled={saving} onClick={() => void commit(null)} /> : undefined}
      control={
        <div className="flex items-start gap-2">
          {field}
          {browse && (
            <button type="button" className="h-8 rounded-md border border-input px-2 text-ui hover:bg-accent disabled:opacity-50"
              disabled={disabled || saving} onClick={browse.run}>
              {browse.label}
            </button>
          )}
        </div>
      }
    />
  );
}

/** A one-line text field; an optional browse button runs its own action. */
export function TextFieldControl(props: TextProps & { browse?: { label: string; run(): void } }) {
  return <TextControl {...props} />;
}

/** A text area for several lines, committed on blur like the text field. */
export function TextAreaControl(props: TextProps & { rows?: number }) {
  return <TextControl {...props} rows={props.rows ?? 4} />;
}

export function StepperControl(props: CommonProps<number> & { min: number; max: number; format(value: number): string }) {
  const { id, label, hint, value, defaultValue, disabled, min, max, format } = props;
  const { error, saving, commit } = useCommit(props.onCommit);
  const button = "flex size-7 items-center justify-center rounded-md border border-input hover:bg-accent disabled:opacity-50";
  return (
    <Row id={id} label={label} hint={hint} error={error}
      reset={!disabled && value !== defaultValue ? <ResetButton disabled={saving} onClick={() => void commit(defaultValue)} /> : undefined}
      control={
        <div id={id} role="group" aria-label={label} className="flex items-center gap-2">
          <button type="button" aria-label={copy.decrease} className={button} disabled={disabled || saving || value <= min} onClick={() => void commit(value - 1)}>
            <Minus size={14} />
          </button>
          <span aria-live="polite" className="min-w-12 text-center tabular-nums">{format(value)}</span>
          <button type="button" aria-label={copy.increase} className={button} disabled={disabled || saving || value >= max} onClick={() => void commit(value + 1)}>
            <Plus size={14} />
          </button>
        </div>
      }
    />
  );
}

export function SwitchControl(props: Omit<CommonProps<boolean>, "defaultValue">) {
  const { id, label, hint, value, disabled } = props;
  const { error, saving, commit } = useCommit(props.onCommit);
  return (
    <Row id={id} label={label} hint={hint} error={error}
      control={
        // While its save runs the switch only reads as disabled: a disabled button would drop the
        // keyboard focus to the page, and the next Space would go nowhere.
        <SwitchPrimitive.Root id={id} checked={value} disabled={disabled} aria-disabled={saving || undefined}
          onCheckedChange={(checked) => !saving && void commit(checked)}
          className={`relative h-5 w-9 rounded-full bg-input transition-colors data-[state=checked]:bg-primary disabled:opacity-50 ${saving ? "opacity-50" : ""}`}>
          <SwitchPrimitive.Thumb className="block size-4 translate-x-0.5 rounded-full bg-foreground transition-transform data-[state=checked]:translate-x-[18px] data-[state=checked]:bg-primary-foreground" />
        </SwitchPrimitive.Root>
      }
    />
  );
}

/** A titled group of rows. */
export function Group({ title, children }: { title: string; children: ReactNode }) {
  const headingId = useId();
  return (
    <section aria-labelledby={headingId} className="rounded-lg border bg-card/40 px-4 py-1">
      <h3 id={headingId} className="pt-3 text-meta font-medium uppercase tracking-wide text-muted-foreground">{title}</h3>
      {children}
    </section>
  );
}
