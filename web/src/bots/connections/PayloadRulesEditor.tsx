// The "Webhook payload" disclosure of a webhook trigger: four steps (example, filters, context,
// preview) that edit the filters and context fields and preview them on an example delivery. The
// typed paths are suggested from the field names of the source's last delivery, when it has one.
import { useEffect, useId, useRef, useState, type KeyboardEvent } from "react";
import { fieldEscape, searchFieldEscape } from "../../lib/field-escape";
import type { WebhookFilter, WebhookFilterOp, WebhookPayloadConfig, WebhookScalar } from "../../bindings/commands";
import { buttonClass, inputClass, primaryButtonClass } from "../../workspace/dialogs/dialog-frame";
import { displayName, exampleFields, MAX_CONTEXT, MAX_FILTERS, parseExample, parseNumber, previewRules, summary, validPath, validRules } from "./payload-rules";

const STEPS = ["Example", "Filters", "Context", "Preview"];
const EXAMPLE_PLACEHOLDER = '{"deploy": {"status": "failed", "service": "api"}}';
const KIND_LABELS: Record<WebhookScalar["kind"], string> = { string: "Text", number: "Number", boolean: "Boolean", null: "Null" };
const OP_LABELS: Record<WebhookFilterOp, string> = { equals: "Equals", notEquals: "Does not equal", exists: "Exists" };

/** Enter in a text field never submits the trigger form. */
const noSubmit = (event: KeyboardEvent) => {
  if (event.key === "Enter") event.preventDefault();
};

function resetValue(kind: WebhookScalar["kind"]): WebhookScalar {
  if (kind === "boolean") return { kind, value: true };
  if (kind === "number") return { kind, value: 0 };
  if (kind === "null") return { kind };
  return { kind: "string", value: "" };
}

/** `deliveryFields`: the field paths of the source's last delivery, offered for typed paths. */
type Props = { rules: WebhookPayloadConfig | null; onChange(rules: WebhookPayloadConfig): void; disabled: boolean; deliveryFields?: string[] };

export function PayloadRulesEditor({ rules, onChange, disabled, deliveryFields = [] }: Props) {
  const current: WebhookPayloadConfig = rules ?? { filters: [], contextPaths: [] };
  const [open, setOpen] = useState(false);
  const [step, setStep] = useState(0);
  const [exampleText, setExampleText] = useState("");
  const [guided, setGuided] = useState(false);
  const [numbers, setNumbers] = useState<Record<number, string>>({});
  const [search, setSearch] = useState("");
  const heading = useRef<HTMLHeadingElement>(null);
  const suggestionsId = useId();
  const suggested = deliveryFields.filter(validPath);
  const suggestions = suggested.length > 0 ? suggestionsId : undefined;
  const suggestionNote = suggested.length > 0 && (
    <>
      <datalist id={suggestionsId}>
        {suggested.map((path) => (
          <option key={path} value={path}>
            {displayName(path)}
          </option>
        ))}
      </datalist>
      <p className="text-meta text-muted-foreground">Field suggestions come from the last delivery received.</p>
    </>
  );
  const header = useRef<HTMLElement>(null);
  const example = exampleText.trim() === "" ? null : parseExample(exampleText);
  const fields = example ? exampleFields(example) : [];
  useEffect(() => {
    if (open) heading.current?.focus();
  }, [step, open]);

  const badNumber = current.filters.some((f, i) => f.value?.kind === "number" && numbers[i] !== undefined && parseNumber(numbers[i]) === null);
  const stepValid = step === 1 ? !badNumber && current.filters.every((f) => validRules({ filters: [f], contextPaths: [] })) : step === 2 ? validRules(current.filters.length + current.contextPaths.length === 0 ? null : current) : true;
  const setFilter = (index: number, filter: WebhookFilter) => onChange({ ...current, filters: current.filters.map((f, i) => (i === index ? filter : f)) });
  const setContext = (paths: string[]) => onChange({ ...current, contextPaths: paths });

  const useExample = () => {
    setGuided(true);
    setContext(current.contextPaths.filter((p) => p !== ""));
    setStep(1);
  };
  const scalarPaths = fields.filter((f) => f.scalar).map((f) => f.path);
  const offered = [...scalarPaths, ...current.contextPaths.filter((p) => p !== "" && !scalarPaths.includes(p))];
  const needle = search.toLowerCase();
  const shownPaths = offered.filter((p) => p.toLowerCase().includes(needle) || displayName(p).toLowerCase().includes(needle));
  const previewExample = guided ? example : exampleText.trim() === "" ? null : parseExample(exampleText);
  const preview = previewExample ? previewRules(rules === null || current.filters.length + current.contextPaths.length === 0 ? null : current, previewExample) : null;

  return (
    <details
      open={open}
      onToggle={(e) => setOpen(e.currentTarget.open)}
      className="rounded-md border border-hairline p-2"
    >
      <summary ref={header} className="cursor-pointer font-medium">
        Webhook payload <span className="text-meta font-normal text-muted-foreground">{summary(rules)}</span>
      </summary>
      <div className="mt-2 flex flex-col gap-3">
        <ol className="flex gap-2 text-meta">
          {STEPS.map((name, i) => (
            <li key={name} aria-current={i === step ? "step" : undefined} className={i === step ? "font-medium" : "text-muted-foreground"}>
              {i + 1}. {name}
            </li>
          ))}
        </ol>
        <h4 ref={heading} tabIndex={-1} className="sr-only">
          {STEPS[step]}
        </h4>
        {step === 0 && (
          <>
            <label className="flex flex-col gap-1">
              <span className="font-medium">Example JSON</span>
              <textarea rows={4} value={exampleText} placeholder={EXAMPLE_PLACEHOLDER} disabled={disabled} onChange={(e) => setExampleText(e.target.value)} className={`${inputClass} h-auto py-1 font-mono`} />
              <span className="text-meta text-muted-foreground">Paste a sample delivery to choose fields by name. The example isn't saved.</span>
            </label>
            {exampleText.trim() !== "" &&
              (example === null ? (
                <p role="alert" className="text-destructive">Enter a valid JSON object of up to 256 KiB.</p>
              ) : (
                <p role="status">{fields.length === 0 ? "No usable fields in this example." : fields.length === 1 ? "1 field found" : `${fields.length} fields found`}</p>
              ))}
          </>
        )}
        {step === 1 && (
          <div className="flex flex-col gap-2">
            <p className="text-muted-foreground">All filters must match for the bot to run.</p>
            {!guided && suggestionNote}
            {current.filters.map((filter, i) => {
              const n = i + 1;
              const kind = filter.value?.kind ?? "string";
              return (
                <div key={i} className="flex flex-wrap items-center gap-1">
                  {guided ? (
                    <select aria-label={`Filter field ${n}`} value={filter.path} disabled={disabled} onChange={(e) => setFilter(i, { ...filter, path: e.target.value })} className={inputClass}>
                      <option value="">Choose a field</option>
                      {fields.map((f) => (
                        <option key={f.path} value={f.path}>
                          {displayName(f.path)}
                        </option>
                      ))}
                      {filter.path !== "" && !fields.some((f) => f.path === filter.path) && (
                        <option value={filter.path} disabled>
                          {displayName(filter.path)} · Not in this example
                        </option>
                      )}
                    </select>
                  ) : (
                    <input aria-label={`Filter field ${n}`} list={suggestions} value={filter.path} placeholder="/deploy/status" disabled={disabled} onKeyDown={noSubmit} onChange={(e) => setFilter(i, { ...filter, path: e.target.value })} className={`${inputClass} font-mono`} />
                  )}
                  <select
                    aria-label={`Filter condition ${n}`}
                    value={filter.op}
                    disabled={disabled}
                    onChange={(e) => {
                      const op = e.target.value as WebhookFilterOp;
                      setFilter(i, { ...filter, op, value: op === "exists" ? null : (filter.value ?? { kind: "string", value: "" }) });
                    }}
                    className={inputClass}
                  >
                    {(Object.keys(OP_LABELS) as WebhookFilterOp[]).map((op) => (
                      <option key={op} value={op}>
                        {OP_LABELS[op]}
                      </option>
                    ))}
                  </select>
                  {filter.op !== "exists" && (
                    <>
                      <select
                        aria-label={`Filter value type ${n}`}
                        value={kind}
                        disabled={disabled}
                        onChange={(e) => {
                          setNumbers(({ [i]: _gone, ...rest }) => rest);
                          setFilter(i, { ...filter, value: resetValue(e.target.value as WebhookScalar["kind"]) });
                        }}
                        className={inputClass}
                      >
                        {(Object.keys(KIND_LABELS) as WebhookScalar["kind"][]).map((k) => (
                          <option key={k} value={k}>
                            {KIND_LABELS[k]}
                          </option>
                        ))}
                      </select>
                      {filter.value?.kind === "boolean" && (
                        <select aria-label={`Filter value ${n}`} value={String(filter.value.value)} disabled={disabled} onChange={(e) => setFilter(i, { ...filter, value: { kind: "boolean", value: e.target.value === "true" } })} className={inputClass}>
                          <option value="true">True</option>
                          <option value="false">False</option>
                        </select>
                      )}
                      {filter.value?.kind === "number" && (
                        <input
                          aria-label={`Filter value ${n}`}
                          inputMode="decimal"
                          value={numbers[i] ?? String(filter.value.value)}
                          aria-invalid={numbers[i] !== undefined && parseNumber(numbers[i]) === null}
                          disabled={disabled}
                          onKeyDown={noSubmit}
                          onChange={(e) => {
                            const typed = e.target.value;
                            setNumbers((all) => ({ ...all, [i]: typed }));
                            const value = parseNumber(typed);
                            if (value !== null) setFilter(i, { ...filter, value: { kind: "number", value } });
                          }}
                          className={inputClass}
                        />
                      )}
                      {(filter.value === null || filter.value === undefined || filter.value.kind === "string") && (
                        <input aria-label={`Filter value ${n}`} value={filter.value?.kind === "string" ? filter.value.value : ""} placeholder="e.g. failed" disabled={disabled} onKeyDown={noSubmit} onChange={(e) => setFilter(i, { ...filter, value: { kind: "string", value: e.target.value } })} className={inputClass} />
                      )}
                    </>
                  )}
                  <button
                    type="button"
                    aria-label={`Remove filter ${n}`}
                    className={buttonClass}
                    disabled={disabled}
                    onClick={() => {
                      setNumbers({});
                      onChange({ ...current, filters: current.filters.filter((_, j) => j !== i) });
                    }}
                  >
                    ✕
                  </button>
                </div>
              );
            })}
            <button type="button" className={`${buttonClass} w-fit`} disabled={disabled || current.filters.length >= MAX_FILTERS} onClick={() => onChange({ ...current, filters: [...current.filters, { path: "", op: "equals", value: { kind: "string", value: "" } }] })}>
              Add filter
            </button>
          </div>
        )}
        {step === 2 &&
          (guided ? (
            <div className="flex flex-col gap-2">
              <p className="text-muted-foreground">Select the fields the bot should receive.</p>
              <p className="text-meta">{current.contextPaths.length} selected</p>
              {offered.length > 6 && <input aria-label="Find a field" placeholder="Find a field" value={search} {...fieldEscape} onKeyDown={(e) => {
                noSubmit(e);
                searchFieldEscape(e, search, () => setSearch(""));
              }} onChange={(e) => setSearch(e.target.value)} className={inputClass} />}
              {shownPaths.length === 0 && <p className="text-muted-foreground">{offered.length === 0 ? "No text, number, boolean or null fields in this example." : "No matching fields."}</p>}
              <div className="flex flex-wrap gap-1">
                {shownPaths.map((path) => {
                  const chosen = current.contextPaths.includes(path);
                  return (
                    <button
                      key={path}
                      type="button"
                      aria-pressed={chosen}
                      disabled={disabled || (!chosen && current.contextPaths.length >= MAX_CONTEXT)}
                      onClick={() => setContext(chosen ? current.contextPaths.filter((p) => p !== path) : [...current.contextPaths, path])}
                      className={`${buttonClass} aria-pressed:bg-accent`}
                    >
                      {displayName(path)}
                      {!scalarPaths.includes(path) && <span className="ml-1 text-meta text-muted-foreground">Not in this example</span>}
                    </button>
                  );
                })}
              </div>
            </div>
          ) : (
            <div className="flex flex-col gap-2">
              <p className="text-muted-foreground">Enter the JSON paths the bot should receive.</p>
              {suggestionNote}
              {current.contextPaths.map((path, i) => (
                <div key={i} className="flex gap-1">
                  <input aria-label={`Context field ${i + 1}`} list={suggestions} value={path} placeholder="/deploy/service" aria-invalid={path !== "" && !validPath(path)} disabled={disabled} onKeyDown={noSubmit} onChange={(e) => setContext(current.contextPaths.map((p, j) => (j === i ? e.target.value : p)))} className={`${inputClass} font-mono`} />
                  <button type="button" aria-label={`Remove context field ${i + 1}`} className={buttonClass} disabled={disabled} onClick={() => setContext(current.contextPaths.filter((_, j) => j !== i))}>
                    ✕
                  </button>
                </div>
              ))}
              <button type="button" className={`${buttonClass} w-fit`} disabled={disabled || current.contextPaths.length >= MAX_CONTEXT} onClick={() => setContext([...current.contextPaths, ""])}>
                Add context field
              </button>
            </div>
          ))}
        {step === 3 && (
          <div className="flex flex-col gap-2">
            {!guided && (
              <label className="flex flex-col gap-1">
                <span className="font-medium">Example JSON</span>
                <textarea rows={4} value={exampleText} placeholder={EXAMPLE_PLACEHOLDER} disabled={disabled} onChange={(e) => setExampleText(e.target.value)} className={`${inputClass} h-auto py-1 font-mono`} />
                <span className="text-meta text-muted-foreground">Paste a JSON object to test this rule. It isn't saved.</span>
              </label>
            )}
            {preview && (
              <>
                <p className="font-medium">Filter result</p>
                <p role="status">{preview.runs ? "Would run" : "Would not run"}</p>
                <p className="font-medium">What the bot would receive</p>
                {preview.runs ? (
                  Object.keys(preview.context).length > 0 ? (
                    <pre className="rounded bg-muted p-2 font-mono text-meta">{JSON.stringify(preview.context, null, 2)}</pre>
                  ) : (
                    <p className="text-muted-foreground">{current.contextPaths.length > 0 ? "None of the selected fields are in this example." : "No context fields selected."}</p>
                  )
                ) : (
                  <p className="text-muted-foreground">No data is sent when the trigger doesn't run.</p>
                )}
              </>
            )}
          </div>
        )}
        {!stepValid && <p role="alert" className="text-destructive">Check the field paths and filter values before saving.</p>}
        <div className="flex justify-end gap-2">
          {step === 0 ? (
            <>
              <button
                type="button"
                className={buttonClass}
                disabled={disabled}
                onClick={() => {
                  setGuided(false);
                  setStep(1);
                }}
              >
                Continue without example
              </button>
              <button type="button" className={primaryButtonClass} disabled={disabled || fields.length === 0} onClick={useExample}>
                Use example
              </button>
            </>
          ) : (
            <>
              <button type="button" className={buttonClass} onClick={() => setStep(step - 1)}>
                Back
              </button>
              {step < 3 ? (
                <button type="button" className={primaryButtonClass} disabled={!stepValid} onClick={() => setStep(step + 1)}>
                  {step === 2 ? "Review preview" : "Continue"}
                </button>
              ) : (
                <button
                  type="button"
                  className={primaryButtonClass}
                  onClick={() => {
                    setOpen(false);
                    header.current?.focus();
                  }}
                >
                  Done
                </button>
              )}
            </>
          )}
        </div>
      </div>
    </details>
  );
}
