// The engine and model choice of the creation wizard and of the bot's Usage dialog. The model
// list comes from the engine's catalog; without a catalog the model is typed as its id.
import { RefreshCw } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { errorMessage } from "../../ipc/error-message";
import { useConfigStore } from "../../stores/config-store";
import { inputClass } from "../../workspace/dialogs/dialog-frame";
import { botsApi, type BotModelCatalog, type ModelCatalogState } from "../shared/bots-api";
import { botsCopy, PROVIDERS } from "../shared/bots-copy";
import { useChatGptAccountStore } from "../catalog/chatgpt-account-store";
import { clipChars } from "../../lib/characters";

const c = botsCopy.engine;

export type CatalogView = { state: ModelCatalogState | "loading"; models: BotModelCatalog["models"]; detail: string | null };
const CATALOG_PROVIDERS = new Set(["claude", "chatgpt"]);


/** The catalog of a provider; a later request supersedes an earlier one still in flight. */
export function useModelCatalog(provider: string) {
  const [catalog, setCatalog] = useState<CatalogView>({ state: "loading", models: [], detail: null });
  const chatGptEnabled = useConfigStore((s) => s.snapshot?.config.bots?.chatgpt?.enabled ?? false);
  const sequence = useRef(0);
  const account = useChatGptAccountStore((s) => (s.status === null ? null : JSON.stringify([s.status.phase, s.status.email, s.status.detail])));
  const watched = provider === "chatgpt" ? `${chatGptEnabled}:${account}` : null;
  const load = useCallback(async () => {
    const mine = ++sequence.current;
    if (!CATALOG_PROVIDERS.has(provider)) {
      setCatalog({ state: "unsupported", models: [], detail: null });
      return;
    }
    setCatalog({ state: "loading", models: [], detail: null });
    let next: CatalogView;
    try {
      next = await botsApi.models(provider);
    } catch (failure) {
      next = { state: "unavailable", models: [], detail: errorMessage(failure) };
    }
    if (mine === sequence.current) setCatalog(next);
    // `watched` re-runs the read when the ChatGPT plan is switched on or off, or its account status changes.
  }, [provider, watched]);
  useEffect(() => {
    void load();
  }, [load]);
  return { catalog, refresh: load };
}

/** The status line under the model picker, or null. */
export function catalogStatus(provider: string, catalog: CatalogView): string | null {
  switch (catalog.state) {
    case "ready":
      return catalog.models.length === 0 ? c.noModels : null;
    case "unavailable": {
      const detail = catalog.detail ? ` ${clipChars(catalog.detail, 240)}` : "";
      return `${c.unavailable(provider)}${detail}`;
    }
    case "signedOut":
      return c.signedOut(provider);
    case "loading":
      return c.loading;
    case "disabled":
      return c.disabled;
    case "unsupported":
      return c.unsupported;
  }
}

/** The hint line: the chosen model's description, or what the empty choice means. */
export function modelHint(provider: string, model: string, catalog: CatalogView): string | null {
  const trimmed = model.trim();
  const listed = catalog.models.find((m) => m.id === trimmed);
  if (listed) return listed.description || null;
  if (trimmed !== "") return catalog.state === "loading" ? null : c.unlisted;
  if (catalog.state !== "ready") return null;
  if (provider === "chatgpt" && catalog.models.length > 0) return c.firstListed(catalog.models[0].name);
  return c.providerChooses;
}

const refreshOffered = (provider: string, state: CatalogView["state"]) =>
  state === "loading" || state === "ready" || state === "unavailable" || (state === "signedOut" && provider === "claude");

export function EnginePicker({ provider, disabled, onChange }: { provider: string; disabled?: boolean; onChange(provider: string): void }) {
  return (
    <div role="radiogroup" aria-label={c.label} className="flex flex-wrap gap-2">
      {PROVIDERS.map((p) => (
        <button
          key={p.id}
          type="button"
          role="radio"
          aria-checked={provider === p.id}
          disabled={disabled || !p.selectable}
          onClick={() => p.id !== provider && onChange(p.id)}
          className={`flex flex-col items-start rounded-md border px-3 py-2 text-left disabled:opacity-50 ${provider === p.id ? "border-ring bg-accent" : "border-input hover:bg-accent"}`}
        >
          <span>{p.label}</span>
          {!p.selectable && <span className="text-meta text-muted-foreground">{c.comingSoon}</span>}
        </button>
      ))}
    </div>
  );
}

type ModelPickerProps = { provider: string; model: string; disabled?: boolean; onChange(model: string): void; catalog: CatalogView; onRefresh(): void };

export function ModelPicker({ provider, model, disabled, onChange, catalog, onRefresh }: ModelPickerProps) {
  const status = catalogStatus(provider, catalog);
  const hint = modelHint(provider, model, catalog);
  const listed = catalog.models.some((m) => m.id === model);
  const byName = [...catalog.models].sort((a, b) => a.name.localeCompare(b.name));
  return (
    <div className="flex flex-col gap-1">
      <div className="flex items-center gap-2">
        <label htmlFor="bot-model" className="font-medium">
          {c.model}
        </label>
        {refreshOffered(provider, catalog.state) && (
          <button
            type="button"
            aria-label={c.refresh}
            title={c.refresh}
            disabled={disabled || catalog.state === "loading"}
            onClick={onRefresh}
            className="ml-auto rounded p-1 text-muted-foreground hover:bg-accent disabled:opacity-50"
          >
            <RefreshCw size={14} aria-hidden />
          </button>
        )}
      </div>
      {/* A select in every state: a model is chosen from the catalogue, never typed. */}
      <select id="bot-model" value={model} disabled={disabled} onChange={(e) => onChange(e.target.value)} className={inputClass}>
        <option value="">{c.engineDefault}</option>
        {model !== "" && !listed && <option value={model}>{model}</option>}
        {byName.map((m) => (
          <option key={m.id} value={m.id}>
            {m.name}
          </option>
        ))}
      </select>
      {status !== null && (
        <p role="status" className="text-meta text-muted-foreground">
          {status}
        </p>
      )}
      {hint !== null && <p className="text-meta text-muted-foreground">{hint}</p>}
    </div>
  );
}
