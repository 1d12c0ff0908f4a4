// The "Performance capture" block of the Advanced settings section.
import { uiCopy } from "../lib/ui-copy";
import { useConfigStore } from "../stores/config-store";
import { Group, SwitchControl } from "../settings/controls";
import type { SaveQueue } from "../settings/save-queue";
import { stoppedWithData, usePerformanceStore } from "./performance-store";

const p = uiCopy.settings.performance;
const button = "rounded-md border border-input px-3 py-1.5 text-xs hover:bg-accent disabled:opacity-50";
const emphasised = "rounded-md bg-primary px-3 py-1.5 text-xs text-primary-foreground hover:opacity-90 disabled:opacity-50";

export function PerformanceSettings({ queue, disabled }: { queue: SaveQueue; disabled: boolean }) {
  const setting = useConfigStore((s) => s.snapshot?.config.performance.enabled ?? false);
  const { enabled, status, operation, feedback } = usePerformanceStore();
  const store = usePerformanceStore.getState();
  const busy = operation !== null;
  const active = status?.active === true;
  const stopped = stoppedWithData(status);
  const windows = /Windows/.test(navigator.userAgent);
  let line = "";
  if (active) line = p.recording;
  else if (stopped) line = p.stopped;
  else if (status) line = p.ready;
  return (
    <div id="settings-performance" tabIndex={-1} className="outline-none">
      <Group title={p.label}>
        <SwitchControl id="performance-enabled" label={p.enable} hint={p.enableHint} value={setting} disabled={disabled}
          onCommit={(on) => queue.apply((config) => ({ ...config, performance: { ...config.performance, enabled: on } }))} />
        {enabled && (
          <div className="flex flex-col gap-2 py-3">
            <p className="text-muted-foreground">{p.description}</p>
            <p data-testid="performance-state">{line}</p>
            <div className="flex flex-wrap gap-2">
              <button type="button" className={button} disabled={!status || busy || stopped}
                onClick={() => void (active ? store.stop() : store.start())}>
                {active ? p.stop : p.start}
              </button>
              <button type="button" className={active || stopped ? emphasised : button} disabled={!(active || stopped) || busy}
                onClick={() => void store.exportReport()}>
                {p.export}
              </button>
              {stopped && <button type="button" className={button} disabled={busy} onClick={() => void store.discard()}>{p.discard}</button>}
              {active && (
                <button type="button" className={button} disabled={busy} aria-describedby="performance-connection-hint"
                  onClick={() => void store.copyConnection()}>
                  {p.connectionCopy}
                </button>
              )}
              {!status && feedback?.detail !== undefined && (
                <button type="button" className={button} disabled={busy} onClick={() => void store.initialize()}>{p.retry}</button>
              )}
            </div>
            {active && (
              <p id="performance-connection-hint" className="text-meta text-muted-foreground">
                {p.connectionHint}
                {windows && ` ${p.connectionWindows}`}
              </p>
            )}
            {feedback && (
              <p role={feedback.detail !== undefined ? "alert" : "status"} data-selectable>
                {feedback.message}
                {feedback.detail !== undefined && ` · ${feedback.detail}`}
              </p>
            )}
          </div>
        )}
      </Group>
    </div>
  );
}
