// Settings, System: which events Vesk announces through desktop notifications.
import type { NotificationsConfig } from "../ipc/types";
import { useConfigStore } from "../stores/config-store";
import { Group, SwitchControl } from "./controls";
import type { SaveQueue } from "./save-queue";
import { systemSettingsCopy as s } from "./system-copy";

const SWITCHES: { id: string; key: keyof NotificationsConfig; label: string; hint: string }[] = [
  { id: "notifications-done", key: "onDone", label: s.done, hint: s.doneHint },
  { id: "notifications-needs-you", key: "onNeedsYou", label: s.needsYou, hint: s.needsYouHint },
  { id: "notifications-update", key: "onUpdate", label: s.update, hint: s.updateHint },
];

export function SystemSection({ queue, disabled }: { queue: SaveQueue; disabled: boolean }) {
  const snapshot = useConfigStore((state) => state.snapshot);
  if (!snapshot) return null;
  return (
    <Group title={s.group}>
      <p className="pt-1 text-meta text-muted-foreground">{s.line}</p>
      {SWITCHES.map(({ id, key, label, hint }) => (
        <SwitchControl key={id} id={id} label={label} hint={hint} value={snapshot.config.notifications[key]} disabled={disabled}
          onCommit={(value) => queue.apply((config) => ({ ...config, notifications: { ...config.notifications, [key]: value } }))} />
      ))}
    </Group>
  );
}
