// Settings, Updates: the installed version, where the update stands, check, install and restart,
// and the switch for automatic checks. Its failures show in the app's main toaster.
import * as AlertDialog from "@radix-ui/react-alert-dialog";
import { useState } from "react";
import { toast } from "sonner";
import { errorMessage } from "../ipc/error-message";
import { uiCopy } from "../lib/ui-copy";
import { useConfigStore } from "../stores/config-store";
import { Group, SwitchControl } from "../settings/controls";
import type { SaveQueue } from "../settings/save-queue";
import { useUpdateStore } from "./update-store";
import { phaseText } from "./updates-copy";

const u = uiCopy.settings.updates;
const outlined = "rounded-md border border-input px-3 py-1.5 text-xs hover:bg-accent disabled:opacity-50";
const CHECK_DISABLED: ReadonlySet<string> = new Set(["unsupported", "checking", "downloading", "readyToRestart"]);

async function attempt(run: () => Promise<void>, failure: string) {
  try {
    await run();
  } catch (error) {
    toast.error(failure, { description: errorMessage(error) });
  }
}

export function UpdatesSection({ queue, disabled }: { queue: SaveQueue; disabled: boolean }) {
  const snapshot = useConfigStore((s) => s.snapshot);
  const status = useUpdateStore((s) => s.status);
  const [confirming, setConfirming] = useState(false);
  if (!snapshot || !status) return null;
  const phase = status.phase;
  return (
    <>
      <Group title={u.section.label}>
        <div className="flex flex-col gap-2 py-3">
          <p className="text-muted-foreground">{u.intro}</p>
          <p>{u.installed(status.currentVersion)}</p>
          <p className="text-meta text-muted-foreground">{u.attribution}</p>
          <p role="status" data-testid="update-phase">{phaseText(phase)}</p>
          {status.checkedAt && <p className="text-meta text-muted-foreground">{u.lastChecked(new Date(status.checkedAt).toLocaleString())}</p>}
          {phase.kind === "available" && phase.notes && (
            <div>
              <p className="text-meta text-muted-foreground">{u.whatsNew}</p>
              <p className="whitespace-pre-line" data-selectable>{phase.notes}</p>
            </div>
          )}
          <div className="flex flex-wrap gap-2">
            <button type="button" className={outlined} disabled={CHECK_DISABLED.has(phase.kind)}
              onClick={() => void attempt(() => useUpdateStore.getState().check(), u.checkFailed)}>
              {u.checkNow}
            </button>
            {phase.kind === "available" && (
              <button type="button" className="rounded-md bg-primary px-3 py-1.5 text-xs text-primary-foreground hover:opacity-90"
                onClick={() => void attempt(() => useUpdateStore.getState().install(), u.installFailed)}>
                {u.updateTo(phase.version)}
              </button>
            )}
            {phase.kind === "readyToRestart" && (
              <button type="button" className="rounded-md bg-primary px-3 py-1.5 text-xs text-primary-foreground hover:opacity-90"
                onClick={() => setConfirming(true)}>
                {u.restart}
              </button>
            )}
          </div>
        </div>
        <SwitchControl id="updates-automatic" label={u.automatic} hint={u.automaticHint} value={snapshot.config.updates.checkAutomatically}
          disabled={disabled || phase.kind === "unsupported"}
          onCommit={(checkAutomatically) => queue.apply((config) => ({ ...config, updates: { checkAutomatically } }))} />
      </Group>
      <RestartConfirmation open={confirming} ptyDaemon={snapshot.config.terminal.ptyDaemon} onClose={() => setConfirming(false)} />
    </>
  );
}

function RestartConfirmation({ open, ptyDaemon, onClose }: { open: boolean; ptyDaemon: boolean; onClose(): void }) {
  const c = u.confirm;
  return (
    <AlertDialog.Root open={open} onOpenChange={(next) => !next && onClose()}>
      <AlertDialog.Portal>
        <AlertDialog.Overlay className="fixed inset-0 z-50 bg-black/50" />
        <AlertDialog.Content className="fixed top-1/2 left-1/2 z-50 w-[min(26rem,90vw)] -translate-x-1/2 -translate-y-1/2 rounded-(--radius) border bg-popover p-5 text-sm text-popover-foreground">
          <AlertDialog.Title className="text-base font-medium">{c.title}</AlertDialog.Title>
          <AlertDialog.Description className="mt-2 text-muted-foreground">{ptyDaemon ? c.withDaemon : c.withoutDaemon}</AlertDialog.Description>
          <div className="mt-5 flex justify-end gap-2">
            <AlertDialog.Cancel className="rounded-md border border-input px-3 py-1.5 hover:bg-accent">{c.cancel}</AlertDialog.Cancel>
            <AlertDialog.Action className="rounded-md bg-primary px-3 py-1.5 text-primary-foreground hover:opacity-90"
              onClick={() => void attempt(() => useUpdateStore.getState().restart(), u.restartFailed)}>
              {c.restart}
            </AlertDialog.Action>
          </div>
        </AlertDialog.Content>
      </AlertDialog.Portal>
    </AlertDialog.Root>
  );
}
