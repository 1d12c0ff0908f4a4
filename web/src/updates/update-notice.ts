// Tells the person once per version that an update is out: a toast that stays, and a system
// notification while the window is not in front. Only statuses of the event reach it.
import { toast } from "sonner";
import { showSystemNotification } from "../lib/system-notification";
import type { NotificationsConfig, UpdateStatus } from "../ipc/types";
import { uiCopy } from "../lib/ui-copy";
import { useConfigStore } from "../stores/config-store";
import { useNavigationStore } from "../stores/navigation-store";

export type NoticeDecision = { version: string; systemNotification: boolean } | null;

/** Whether a status deserves the notice: available, not yet announced, settings loaded. */
export function decideUpdateNotice(
  status: UpdateStatus,
  notifications: NotificationsConfig | null,
  announced: string | null,
  windowActive: boolean,
): NoticeDecision {
  if (!notifications || status.phase.kind !== "available" || status.phase.version === announced) return null;
  return { version: status.phase.version, systemNotification: notifications.onUpdate && !windowActive };
}

// The version last announced, for the life of the page.
let announced: string | null = null;

const windowActive = () => document.hasFocus() && document.visibilityState === "visible";

export function runUpdateNotice(status: UpdateStatus): void {
  const notifications = useConfigStore.getState().snapshot?.config.notifications ?? null;
  const decision = decideUpdateNotice(status, notifications, announced, windowActive());
  if (!decision) return;
  announced = decision.version;
  const n = uiCopy.notifications;
  const title = n.updateAvailable(decision.version);
  toast(title, {
    description: n.updateBody,
    duration: Number.POSITIVE_INFINITY,
    action: { label: n.updateView, onClick: () => useNavigationStore.getState().openSettings("updates") },
  });
  if (decision.systemNotification) void showSystemNotification({ title, body: n.updateBody });
}
