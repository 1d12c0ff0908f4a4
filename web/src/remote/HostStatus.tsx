// A host's connection status: a dot and its label. A missing status counts as offline.
import type { ConnectionStatus } from "../bindings/commands";
import { Tip } from "../workspace/menu";
import { remoteCopy as c, STATUS_LABELS } from "./remote-copy";

export function HostStatus({ status }: { status: ConnectionStatus | null | undefined }) {
  const shown = status ?? "offline";
  const dot =
    shown === "connected"
      ? "bg-foreground"
      : shown === "unsupported"
        ? "bg-destructive"
        : shown === "connecting" || shown === "reconnecting"
          ? "animate-pulse border border-muted-foreground"
          : "border border-muted-foreground";
  return (
    <Tip label={c.statusTip}>
      <span className="inline-flex shrink-0 items-center gap-1.5 text-meta text-muted-foreground" data-status={shown}>
        <span aria-hidden className={`size-2 rounded-full ${dot}`} />
        {STATUS_LABELS[shown]}
      </span>
    </Tip>
  );
}
