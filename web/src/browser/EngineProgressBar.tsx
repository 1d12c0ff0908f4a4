// The engine install's progress bar with its label; pulsing while the amount is unknown.
import type { EngineProgress } from "./browser-api";
import { progressFraction, progressLabel } from "./engine-progress";

export function EngineProgressBar({ progress }: { progress: EngineProgress | null }) {
  const fraction = progressFraction(progress);
  const label = progressLabel(progress);
  return (
    <div className="flex w-full max-w-xs flex-col gap-1">
      <div role="progressbar" aria-label={label} aria-valuemin={0} aria-valuemax={100}
        aria-valuenow={fraction === null ? undefined : Math.round(fraction * 100)}
        className="relative h-1.5 overflow-hidden rounded-full bg-secondary">
        {fraction === null
          ? <div className="absolute inset-y-0 left-0 w-1/3 animate-pulse rounded-full bg-primary" />
          : <div className="h-full rounded-full bg-primary transition-[width]" style={{ width: `${fraction * 100}%` }} />}
      </div>
      <span className="text-meta text-muted-foreground">{label}</span>
    </div>
  );
}
