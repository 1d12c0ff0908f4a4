// Settings, Agents & Team: which agent tools Vesk integrates with (their hooks switched on or off),
// how new agent sessions start, and whether a coordinator agent may run workers.
import * as AlertDialog from "@radix-ui/react-alert-dialog";
import * as SwitchPrimitive from "@radix-ui/react-switch";
import { RefreshCw } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { toast } from "sonner";
import { commands, unwrapResult } from "../ipc/ipc-result";
import { errorMessage } from "../ipc/error-message";
import type { AgentEntry, AgentsConfig, HarnessId, LaunchMode, OrchestrationConfig } from "../ipc/types";
import { useAgentCatalogStore } from "../stores/agent-catalog-store";
import { useConfigStore } from "../stores/config-store";
import { AgentBrandIcon } from "../workspace/AgentBrandIcon";
import { agentsSettingsCopy as a } from "./agents-copy";
import { agentBadge, agentControl, agentDetail, onThisComputer, otherAgents, switchEnabled } from "./agents-rows";
import { Group, SelectControl, SwitchControl, TextFieldControl, type Option } from "./controls";
import type { SaveQueue } from "./save-queue";
import { SETTINGS_TOASTER } from "./TerminalSection";
import { PlanLimitsTab } from "../usage/PlanLimitsTab";

type Props = { tab: string; queue: SaveQueue; disabled: boolean };

export function AgentsSection({ tab, queue, disabled }: Props) {
  const snapshot = useConfigStore((s) => s.snapshot);
  if (!snapshot) return null;
  if (tab === "limits") return <PlanLimitsTab queue={queue} disabled={disabled} />;
  if (tab === "team") return <TeamTab orchestration={snapshot.config.orchestration} queue={queue} disabled={disabled} />;
  return <SetupTab agents={snapshot.config.agents} queue={queue} disabled={disabled} />;
}

function SetupTab({ agents, queue, disabled }: { agents: AgentsConfig; queue: SaveQueue; disabled: boolean }) {
  const entries = useAgentCatalogStore((s) => s.entries);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [reloading, setReloading] = useState(false);
  const [busy, setBusy] = useState<HarnessId | null>(null);

  const reload = async () => {
    setReloading(true);
    try {
      await useAgentCatalogStore.getState().load();
      setLoadError(null);
    } catch (failure) {
      setLoadError(errorMessage(failure));
    } finally {
      setReloading(false);
    }
  };
  useEffect(() => {
    if (useAgentCatalogStore.getState().entries === null) void reload();
  }, []);

  const change = async (harness: HarnessId, on: boolean) => {
    setBusy(harness);
    try {
      const status = await unwrapResult(on ? commands.installHooks(harness) : commands.removeHooks(harness));
      if (status.detail !== null) toast.warning(a.partlyOn, { description: status.detail, toasterId: SETTINGS_TOASTER });
    } catch (failure) {
      toast.error(a.updateFailed, { description: errorMessage(failure), toasterId: SETTINGS_TOASTER });
    }
    await reload();
    setBusy(null);
  };

  const listed = entries === null ? [] : onThisComputer(entries);
  let body: ReactNode;
  if (entries === null) body = <p className="py-3 text-muted-foreground">{loadError === null ? a.checking : a.checkFailed(loadError)}</p>;
  else if (listed.length === 0) body = <p className="py-3 text-muted-foreground">{a.noneDetected}</p>;
  else {
    body = listed.map((entry) => (
      <AgentRow key={entry.harness} entry={entry} busy={busy !== null || reloading} onChange={(on) => void change(entry.harness, on)}>
        {entry.hooks.state === "installed" && <LaunchArguments harness={entry.harness} agents={agents} queue={queue} disabled={disabled} />}
      </AgentRow>
    ));
  }

  return (
    <>
      <section aria-labelledby="agents-on-computer" className="rounded-lg border bg-card/40 px-4 py-1">
        <div className="flex items-center justify-between pt-3">
          <h3 id="agents-on-computer" className="text-meta font-medium uppercase tracking-wide text-muted-foreground">{a.onComputer}</h3>
          <button type="button" disabled={reloading} onClick={() => void reload()}
            className="flex items-center gap-1.5 rounded-md border border-input px-2 py-1 text-meta hover:bg-accent disabled:opacity-50">
            <RefreshCw size={12} className={reloading ? "animate-spin" : undefined} />
            {reloading ? a.checking : a.checkAgain}
          </button>
        </div>
        {entries !== null && loadError !== null && <p role="alert" className="py-2 text-destructive">{a.checkFailed(loadError)}</p>}
        {body}
      </section>
      {entries !== null && otherAgents(entries).length > 0 && (
        <Group title={a.others}>
          {otherAgents(entries).map((entry) => <AgentRow key={entry.harness} entry={entry} busy dimmed onChange={() => {}} />)}
        </Group>
      )}
      <Group title={a.newSessions}>
        <LaunchModeControl mode={agents.launchMode} queue={queue} disabled={disabled} />
      </Group>
    </>
  );
}

function AgentRow({ entry, busy, dimmed, onChange, children }: { entry: AgentEntry; busy: boolean; dimmed?: boolean; onChange(on: boolean): void; children?: ReactNode }) {
  const name = a.names[entry.harness];
  const [reviewing, setReviewing] = useState(false);
  return (
    <div id={`agent-${entry.harness}`} data-agent={entry.harness} data-dimmed={dimmed ? "" : undefined} className="border-b border-hairline py-3 last:border-b-0">
      <div className="flex items-center gap-3">
        {/* A tool that is not found shows a faded mark; its texts stay readable. */}
        <span className={`flex size-8 shrink-0 items-center justify-center rounded-md border bg-secondary ${dimmed ? "opacity-60" : ""}`}>
          <AgentBrandIcon harness={entry.harness} />
        </span>
        <div className="min-w-0 flex-1">
          <div className="flex items-center gap-2">
            <span className="text-ui font-medium">{name}</span>
            <span className="rounded bg-secondary px-1.5 py-0.5 text-meta" data-testid={`agent-badge-${entry.harness}`}>{agentBadge(entry)}</span>
          </div>
          <p className="mt-0.5 text-meta text-muted-foreground">{dimmed ? a.details.notFound : agentDetail(entry)}</p>
        </div>
        {!dimmed && agentControl(entry) === "review" && (
          <button type="button" aria-label={a.reviewFor(name)} disabled={busy} onClick={() => setReviewing(true)}
            className="h-8 rounded-md border border-input px-2 text-ui hover:bg-accent disabled:opacity-50">
            {a.review}
          </button>
        )}
        {!dimmed && agentControl(entry) === "switch" && (
          // While a change or a reload runs the switch only reads as disabled, so it keeps the keyboard.
          <SwitchPrimitive.Root aria-label={a.use(name)} checked={entry.hooks.state === "installed"} disabled={!switchEnabled(entry, false)}
            aria-disabled={busy || undefined} onCheckedChange={(on) => !busy && onChange(on)}
            className={`relative h-5 w-9 shrink-0 rounded-full bg-input transition-colors data-[state=checked]:bg-primary disabled:opacity-50 ${busy ? "opacity-50" : ""}`}>
            <SwitchPrimitive.Thumb className="block size-4 translate-x-0.5 rounded-full bg-foreground transition-transform data-[state=checked]:translate-x-[18px] data-[state=checked]:bg-primary-foreground" />
          </SwitchPrimitive.Root>
        )}
      </div>
      {children && <div className="mt-2 pl-11">{children}</div>}
      <Confirm open={reviewing} title={a.reviewFor(name)} body={a.reviewBody} confirm={a.repair}
        onCancel={() => setReviewing(false)}
        onConfirm={() => {
          setReviewing(false);
          onChange(true);
        }} />
    </div>
  );
}

function LaunchArguments({ harness, agents, queue, disabled }: { harness: HarnessId; agents: AgentsConfig; queue: SaveQueue; disabled: boolean }) {
  const name = a.names[harness];
  const presets = useAgentCatalogStore((s) => s.presets);
  const flag = presets.find((preset) => preset.harness === harness)?.yolo ?? null;
  const stored = agents.launchArguments[harness];
  const on = stored !== undefined;
  let hint = a.launchArgumentsHint;
  if (agents.launchMode === "yolo") hint += ` ${flag !== null ? a.yoloAdds(flag) : a.noYoloFlag}`;
  const setEntry = (value: string | undefined) =>
    queue.apply((config) => {
      const next = { ...config.agents.launchArguments };
      if (value === undefined) delete next[harness];
      else next[harness] = value;
      return { ...config, agents: { ...config.agents, launchArguments: next } };
    });
  return (
    <>
      <SwitchControl id={`agent-${harness}-arguments`} label={a.launchArguments(name)} hint={hint} value={on} disabled={disabled}
        onCommit={(checked) => setEntry(checked ? "" : undefined)} />
      {on && (
        <TextFieldControl id={`agent-${harness}-arguments-text`} label={a.argumentsFor(name)} hint="" value={stored === "" ? null : stored}
          placeholder={a.argumentsPlaceholder} monospace disabled={disabled}
          onCommit={(text) => setEntry(text ?? "")} />
      )}
    </>
  );
}

const MODE_OPTIONS: Option<LaunchMode>[] = (["manual", "yolo"] as const).map((value) => ({ value, label: a.modes[value] }));

function LaunchModeControl({ mode, queue, disabled }: { mode: LaunchMode; queue: SaveQueue; disabled: boolean }) {
  const [asking, setAsking] = useState(false);
  const save = (next: LaunchMode) => queue.apply((config) => ({ ...config, agents: { ...config.agents, launchMode: next } }));
  return (
    <>
      <SelectControl id="agents-launch-mode" label={a.launchMode} hint={a.launchModeHint} value={mode} defaultValue="manual"
        options={MODE_OPTIONS} disabled={disabled}
        onCommit={async (next) => {
          if (next === "yolo") setAsking(true);
          else await save(next);
        }} />
      <Confirm open={asking} title={a.yoloTitle} body={a.yoloBody} confirm={a.yoloConfirm}
        onCancel={() => setAsking(false)}
        onConfirm={() => {
          setAsking(false);
          save("yolo").catch((failure: unknown) =>
            toast.error(a.updateFailed, { description: errorMessage(failure), toasterId: SETTINGS_TOASTER }),
          );
        }} />
    </>
  );
}

function Confirm({ open, title, body, confirm, onCancel, onConfirm }: { open: boolean; title: string; body: string; confirm: string; onCancel(): void; onConfirm(): void }) {
  return (
    <AlertDialog.Root open={open} onOpenChange={(next) => !next && onCancel()}>
      <AlertDialog.Portal>
        <AlertDialog.Overlay className="fixed inset-0 z-50 bg-black/50" />
        <AlertDialog.Content className="fixed top-1/2 left-1/2 z-50 w-[min(26rem,90vw)] -translate-x-1/2 -translate-y-1/2 rounded-(--radius) border bg-popover p-5 text-sm text-popover-foreground">
          <AlertDialog.Title className="text-base font-medium">{title}</AlertDialog.Title>
          <AlertDialog.Description className="mt-2 text-muted-foreground">{body}</AlertDialog.Description>
          <div className="mt-5 flex justify-end gap-2">
            <AlertDialog.Cancel className="rounded-md border border-input px-3 py-1.5 hover:bg-accent">{a.cancel}</AlertDialog.Cancel>
            <AlertDialog.Action className="rounded-md bg-primary px-3 py-1.5 text-primary-foreground hover:opacity-90" onClick={onConfirm}>
              {confirm}
            </AlertDialog.Action>
          </div>
        </AlertDialog.Content>
      </AlertDialog.Portal>
    </AlertDialog.Root>
  );
}

function TeamTab({ orchestration, queue, disabled }: { orchestration: OrchestrationConfig; queue: SaveQueue; disabled: boolean }) {
  const save = (change: Partial<OrchestrationConfig>) =>
    queue.apply((config) => ({ ...config, orchestration: { ...config.orchestration, ...change } }));
  return (
    <>
      <p className="text-muted-foreground">{a.teamLine}</p>
      <Group title={a.team}>
        <SwitchControl id="orchestration-enabled" label={a.coordinate} hint={a.coordinateHint} value={orchestration.enabled} disabled={disabled}
          onCommit={(enabled) => save({ enabled })} />
        <SwitchControl id="orchestration-release" label={a.release} hint={a.releaseHint} value={orchestration.releaseFinishedWorkers}
          disabled={disabled} onCommit={(releaseFinishedWorkers) => save({ releaseFinishedWorkers })} />
      </Group>
    </>
  );
}
