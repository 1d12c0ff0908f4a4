// The performance capture control at the right end of the status bar.
import { Circle, X } from "lucide-react";
import { toast } from "sonner";
import { uiCopy } from "../lib/ui-copy";
import { stoppedWithData, usePerformanceStore, type Feedback } from "./performance-store";

const p = uiCopy.settings.performance;

/** Errors as error toasts, an empty capture as information, a saved report as success. */
function showFeedback(feedback: Feedback | null) {
  if (!feedback) return;
  if (feedback.detail !== undefined) toast.error(feedback.message, { description: feedback.detail });
  else if (feedback.message === p.empty) toast.info(feedback.message);
  else if (feedback.message === p.saved) toast.success(feedback.message);
}

export function CaptureControl() {
  const enabled = usePerformanceStore((s) => s.enabled);
  const status = usePerformanceStore((s) => s.status);
  const busy = usePerformanceStore((s) => s.operation !== null);
  if (!enabled || !status) return null;
  const store = usePerformanceStore.getState();
  const stopped = stoppedWithData(status);
  const button = "rounded px-1.5 py-0.5 hover:bg-accent hover:text-accent-foreground disabled:opacity-50";
  let label = p.start;
  let action = store.start;
  if (status.active) {
    label = p.stopAndExport;
    action = store.stopAndExport;
  } else if (stopped) {
    label = p.exportCapture;
    action = store.exportReport;
  }
  return (
    <div role="group" aria-label={p.label} className="flex items-center gap-1.5 border-l border-sidebar-border pl-3">
      {status.active && (
        <span role="status" className="flex items-center gap-1">
          <Circle size={8} className="fill-destructive text-destructive" aria-hidden />
          <span className="max-[661px]:sr-only">{p.recordingShort}</span>
        </span>
      )}
      <button type="button" className={button} disabled={busy} onClick={() => void action().then(showFeedback)}>
        {label}
      </button>
      {stopped && (
        <button type="button" aria-label={p.discard} title={p.discard} className={button} disabled={busy}
          onClick={() => void store.discard().then(showFeedback)}>
          <X size={12} />
        </button>
      )}
    </div>
  );
}
