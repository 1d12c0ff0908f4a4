// Where an agent's status comes from: Vesk's hooks for its harness. While they are not turned
// on the status stays Unknown; these pieces say so and open the settings section that turns
// them on.
import type { HarnessId } from "../ipc/types";
import { installedHarnesses, useAgentCatalogStore } from "../stores/agent-catalog-store";
import { useNavigationStore } from "../stores/navigation-store";
import { agentsSettingsCopy } from "../settings/agents-copy";
import { teamCopy } from "./team-copy";

const h = teamCopy.statusSetup;

/** The harness a session names, when it is one Vesk knows. */
export function knownHarness(value: string | null): HarnessId | null {
  return value !== null && Object.hasOwn(agentsSettingsCopy.names, value) ? (value as HarnessId) : null;
}

/** True unless the catalog says the harness's hooks are installed. */
export function useStatusNeedsSetup(harness: HarnessId | null): boolean {
  const entries = useAgentCatalogStore((s) => s.entries);
  return harness !== null && !installedHarnesses(entries).has(harness);
}

export function statusSetupText(harness: HarnessId): string {
  return h.needs(agentsSettingsCopy.names[harness]);
}

/** Opens Agents & Team on the harness's row, whose switch takes the keyboard. */
export function openAgentSettings(harness: HarnessId): void {
  useNavigationStore.getState().openSettings(`agent-${harness}`);
}

/** The status text of a card whose status stays Unknown: a button with the reason as tooltip. */
export function UnknownStatusButton({ harness, text }: { harness: HarnessId; text: string }) {
  const tooltip = `${statusSetupText(harness)} ${h.select}`;
  return (
    <button
      type="button"
      title={tooltip}
      aria-description={tooltip}
      onClick={(event) => {
        event.stopPropagation();
        openAgentSettings(harness);
      }}
      onDoubleClick={(event) => event.stopPropagation()}
      className="rounded text-muted-foreground underline decoration-dotted underline-offset-2 hover:text-foreground"
    >
      {text}
    </button>
  );
}

/** The add-member dialog's note for an agent whose status would stay Unknown. */
export function StatusSetupNote({ harness, onOpen }: { harness: HarnessId; onOpen(): void }) {
  return (
    <div role="note" className="flex flex-col items-start gap-1 rounded-md border border-dashed p-2 text-meta text-muted-foreground">
      <p>{statusSetupText(harness)}</p>
      <button
        type="button"
        onClick={() => {
          onOpen();
          openAgentSettings(harness);
        }}
        className="underline underline-offset-2 hover:text-foreground"
      >
        {h.open}
      </button>
    </div>
  );
}
