// Settings, Browser & access: how far agents may go in the browser, which sites they may visit,
// and the browser engine. Full control is granted only after the person confirms it.
import * as AlertDialog from "@radix-ui/react-alert-dialog";
import { useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import type { AgentBrowserAccess } from "../bindings/commands";
import { EngineProgressBar } from "../browser/EngineProgressBar";
import { useBrowserStore } from "../browser/browser-store";
import { errorMessage } from "../ipc/error-message";
import { useConfigStore } from "../stores/config-store";
import { browserSettingsCopy as s, sitesFromText } from "./browser-copy";
import { Group } from "./controls";
import type { SaveQueue } from "./save-queue";
import { SETTINGS_TOASTER } from "./TerminalSection";

const LEVELS: AgentBrowserAccess[] = ["full", "readOnly", "off"];
const fieldClass =
  "rounded-md border border-input bg-transparent px-2 text-ui outline-none focus-visible:ring-1 focus-visible:ring-ring disabled:opacity-50";
const buttonClass = "h-8 rounded-md border border-input px-3 text-ui hover:bg-accent disabled:opacity-50";

function Row({ id, label, hint, hintIsError = false, children }: { id?: string; label: string; hint: string; hintIsError?: boolean; children: React.ReactNode }) {
  return (
    <div className="flex flex-wrap items-start justify-between gap-3 border-b border-hairline py-3 last:border-b-0">
      <div className="min-w-0 flex-1">
        <label htmlFor={id} className="text-ui font-medium">{label}</label>
        <p className={`mt-0.5 text-meta ${hintIsError ? "text-destructive" : "text-muted-foreground"}`} role={hintIsError ? "alert" : undefined}>{hint}</p>
      </div>
      <div className="flex items-start gap-2">{children}</div>
    </div>
  );
}

function AccessTab({ queue, disabled }: { queue: SaveQueue; disabled: boolean }) {
  const browser = useConfigStore((state) => state.snapshot?.config.browser ?? null);
  const [asking, setAsking] = useState(false);
  const [saving, setSaving] = useState(false);
  const [sites, setSites] = useState("");
  const selectRef = useRef<HTMLSelectElement>(null);
  // The select is disabled while a grant is saved, so it cannot take the focus the closing
  // confirmation hands back; it takes it once the save ends.
  const focusAfterSave = useRef(false);
  useEffect(() => {
    if (saving || !focusAfterSave.current) return;
    focusAfterSave.current = false;
    selectRef.current?.focus();
  }, [saving]);
  const storedSites = browser?.allowedSites.join("\n") ?? "";
  useEffect(() => {
    setSites(storedSites);
  }, [storedSites]);
  if (!browser) return null;

  const saveAccess = async (agentAccess: AgentBrowserAccess) => {
    setSaving(true);
    try {
      await queue.apply((config) => (config.browser.agentAccess === agentAccess ? config : { ...config, browser: { ...config.browser, agentAccess } }));
    } catch (failure) {
      toast.error(s.accessFailed, { description: errorMessage(failure), toasterId: SETTINGS_TOASTER });
    } finally {
      setSaving(false);
    }
  };
  const saveSites = async () => {
    const allowedSites = sitesFromText(sites);
    setSites(allowedSites.join("\n"));
    try {
      await queue.apply((config) =>
        JSON.stringify(config.browser.allowedSites) === JSON.stringify(allowedSites) ? config : { ...config, browser: { ...config.browser, allowedSites } },
      );
    } catch (failure) {
      toast.error(s.accessFailed, { description: errorMessage(failure), toasterId: SETTINGS_TOASTER });
    }
  };

  return (
    <Group title={s.group}>
      <Row id="browser-agent-access" label={s.access} hint={s.accessHint}>
        <select id="browser-agent-access" ref={selectRef} className={`${fieldClass} h-8 min-w-48`} disabled={disabled || saving}
          value={browser.agentAccess}
          onChange={(event) => {
            const chosen = event.target.value as AgentBrowserAccess;
            if (chosen === browser.agentAccess) return;
            if (chosen === "full") setAsking(true);
            else void saveAccess(chosen);
          }}>
          {LEVELS.map((level) => <option key={level} value={level}>{s.levels[level]}</option>)}
        </select>
      </Row>
      <Row id="browser-allowed-sites" label={s.sites} hint={s.sitesHint}>
        <textarea id="browser-allowed-sites" rows={4} className={`${fieldClass} min-w-72 py-1.5`} placeholder={s.sitesPlaceholder}
          value={sites} disabled={disabled} onChange={(event) => setSites(event.target.value)} onBlur={() => void saveSites()} />
      </Row>
      <AlertDialog.Root open={asking} onOpenChange={(open) => !open && setAsking(false)}>
        <AlertDialog.Portal>
          <AlertDialog.Overlay className="fixed inset-0 z-50 bg-black/50" />
          <AlertDialog.Content
            onCloseAutoFocus={(event) => {
              event.preventDefault();
              const select = selectRef.current;
              if (select?.disabled) focusAfterSave.current = true;
              else select?.focus();
            }}
            className="fixed top-1/2 left-1/2 z-50 w-[min(26rem,90vw)] -translate-x-1/2 -translate-y-1/2 rounded-(--radius) border bg-popover p-5 text-sm text-popover-foreground">
            <AlertDialog.Title className="text-base font-medium">{s.confirmTitle}</AlertDialog.Title>
            <AlertDialog.Description className="mt-2 text-muted-foreground">{s.confirmBody}</AlertDialog.Description>
            <div className="mt-5 flex justify-end gap-2">
              <AlertDialog.Cancel className="rounded-md border border-input px-3 py-1.5 hover:bg-accent">{s.cancel}</AlertDialog.Cancel>
              <AlertDialog.Action className="rounded-md bg-primary px-3 py-1.5 text-primary-foreground hover:opacity-90" onClick={() => void saveAccess("full")}>
                {s.confirm}
              </AlertDialog.Action>
            </div>
          </AlertDialog.Content>
        </AlertDialog.Portal>
      </AlertDialog.Root>
    </Group>
  );
}

function engineStatusText(engine: ReturnType<typeof useBrowserStore.getState>["engine"]): string {
  if (!engine || engine.state === "missing") return s.notInstalled;
  if (engine.state === "outdated") return s.outdated;
  return s.installed(engine.version);
}

function EngineTab() {
  const engine = useBrowserStore((state) => state.engine);
  const busy = useBrowserStore((state) => state.engineBusy);
  const progress = useBrowserStore((state) => state.engineProgress);
  const error = useBrowserStore((state) => state.engineError);
  useEffect(() => {
    void useBrowserStore.getState().loadEngine();
  }, []);
  const state = engine?.state ?? null;
  const install = state === null || state === "missing" ? s.download : state === "outdated" ? s.update : s.downloadAgain;
  return (
    <div className="rounded-lg border bg-card/40 px-4 py-1">
      <Row label={s.engine} hint={error ?? s.engineHint} hintIsError={error !== null}>
        <div id="browser-engine-label" className="flex flex-col items-end gap-2">
          <span className="text-ui">{engine === null && error === null ? "" : engineStatusText(engine)}</span>
          <div className="flex gap-2">
            <button type="button" className={buttonClass} disabled={busy}
              onClick={() => void useBrowserStore.getState().installEngine(state !== null && state !== "missing")}>
              {install}
            </button>
            {state !== null && state !== "missing" && (
              <button type="button" className={buttonClass} disabled={busy} onClick={() => void useBrowserStore.getState().removeEngine()}>
                {s.remove}
              </button>
            )}
          </div>
          {busy && <EngineProgressBar progress={progress} />}
        </div>
      </Row>
    </div>
  );
}

export function BrowserSection({ tab, queue, disabled }: { tab: string; queue: SaveQueue; disabled: boolean }) {
  return tab === "engine" ? <EngineTab /> : <AccessTab queue={queue} disabled={disabled} />;
}
