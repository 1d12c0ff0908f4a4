// Settings, Agents & Team, Plan limits: edits the `usage` section, one member per change.
import type { HarnessId, UsageConfig, UsageDisplay, UsageLayout } from "../ipc/types";
import { uiCopy } from "../lib/ui-copy";
import { useConfigStore } from "../stores/config-store";
import { Group, SelectControl, StepperControl, SwitchControl, type Option } from "../settings/controls";
import type { SaveQueue } from "../settings/save-queue";
import { switchProvider } from "./plan-limits";

const u = uiCopy.settings.usage;
const DISPLAYS: Option<UsageDisplay>[] = (["used", "remaining"] as const).map((value) => ({ value, label: u.displays[value] }));
const LAYOUTS: Option<UsageLayout>[] = (["compact", "detailed"] as const).map((value) => ({ value, label: u.layouts[value] }));

export function PlanLimitsTab({ queue, disabled }: { queue: SaveQueue; disabled: boolean }) {
  const snapshot = useConfigStore((s) => s.snapshot);
  if (!snapshot) return null;
  const usage = snapshot.config.usage;
  const defaults = snapshot.defaults.usage;
  // Each change replaces one member of the settings' usage section as they stand when it runs.
  const save = (change: (current: UsageConfig) => Partial<UsageConfig>) =>
    queue.apply((config) => ({ ...config, usage: { ...config.usage, ...change(config.usage) } }));
  const provider = (harness: HarnessId, label: string, hint: string) => (
    <SwitchControl id={`usage-provider-${harness}`} label={label} hint={hint} value={usage.providers.includes(harness)} disabled={disabled}
      onCommit={(on) => save((current) => ({ providers: switchProvider(current.providers, harness, on) }))} />
  );
  return (
    <>
      <p className="text-muted-foreground">{u.intro}</p>
      <Group title={u.tab}>
        <SwitchControl id="usage-visible" label={u.visible} hint={u.visibleHint} value={usage.visible} disabled={disabled}
          onCommit={(visible) => save(() => ({ visible }))} />
      </Group>
      <Group title={u.plans}>
        <p className="text-meta text-muted-foreground">{u.plansHint}</p>
        {provider("claude", u.claude, u.claudeHint)}
        {provider("codex", u.codex, u.codexHint)}
        <SwitchControl id="usage-show-names" label={u.showNames} hint={u.showNamesHint} value={usage.showNames} disabled={disabled}
          onCommit={(showNames) => save(() => ({ showNames }))} />
        <SelectControl id="usage-display" label={u.display} hint={u.displayHint} value={usage.display} defaultValue={defaults.display}
          options={DISPLAYS} disabled={disabled} onCommit={(display) => save(() => ({ display }))} />
        <SelectControl id="usage-layout" label={u.layout} hint={u.layoutHint} value={usage.layout} defaultValue={defaults.layout}
          options={LAYOUTS} disabled={disabled} onCommit={(layout) => save(() => ({ layout }))} />
        <StepperControl id="usage-warn-at" label={u.warnAt} hint={u.warnAtHint} value={usage.warnAt} defaultValue={defaults.warnAt}
          min={1} max={usage.criticalAt - 1} format={u.percent} disabled={disabled}
          onCommit={(warnAt) => save(() => ({ warnAt }))} />
        <StepperControl id="usage-critical-at" label={u.criticalAt} hint={u.criticalAtHint} value={usage.criticalAt}
          defaultValue={defaults.criticalAt} min={usage.warnAt + 1} max={100} format={u.percent} disabled={disabled}
          onCommit={(criticalAt) => save(() => ({ criticalAt }))} />
        <p aria-live="polite" className="py-3 text-meta text-muted-foreground">{u.summary(usage.warnAt, usage.criticalAt)}</p>
      </Group>
    </>
  );
}
