// The status bar's terminal process item: the daemon's state and session count, polled every
// 5 seconds, with the memory its terminals hold on hover.
import * as Tooltip from "@radix-ui/react-tooltip";
import { useEffect, useState } from "react";
import { commands } from "../ipc/ipc-result";
import type { DaemonStatus } from "../ipc/types";
import { terminalCopy } from "./terminal-copy";

export const DAEMON_POLL_MS = 5000;
const t = terminalCopy.daemon;

/** The item's text, or null when it is not shown. */
export function daemonText(status: DaemonStatus | null): string | null {
  if (!status?.enabled) return null;
  if (status.state === "idle") return t.idle;
  if (status.state === "connected") return t.connected(status.sessions);
  return t.degraded;
}

export function DaemonStatusItem() {
  const [status, setStatus] = useState<DaemonStatus | null>(null);
  const [memory, setMemory] = useState<number | null>(null);

  useEffect(() => {
    let mounted = true;
    const poll = () => {
      commands.ptyDaemonStatus().then(
        (result) => mounted && result.status === "ok" && setStatus(result.data),
        () => {},
      );
    };
    poll();
    const timer = setInterval(poll, DAEMON_POLL_MS);
    return () => {
      mounted = false;
      clearInterval(timer);
    };
  }, []);

  const text = daemonText(status);
  if (text === null) return null;
  const readMemory = () => {
    commands.ptyDaemonMemory().then(
      (result) => result.status === "ok" && result.data !== null && setMemory(result.data),
      () => {},
    );
  };
  // The tooltip appears once a memory figure is known; before that, hovering only asks for it.
  return (
    <Tooltip.Root>
      <Tooltip.Trigger asChild>
        <span role="status" onPointerEnter={readMemory} className="flex min-w-0 items-center gap-1.5">
          <span className={`inline-block size-1.5 shrink-0 rounded-full ${status?.state === "connected" ? "bg-live" : "border border-muted-foreground"}`} />
          <span className="truncate">{text}</span>
        </span>
      </Tooltip.Trigger>
      {memory !== null && (
        <Tooltip.Portal>
          <Tooltip.Content side="top" className="z-50 rounded-md border bg-popover px-2 py-1 text-xs text-popover-foreground">
            {t.memory(memory)}
          </Tooltip.Content>
        </Tooltip.Portal>
      )}
    </Tooltip.Root>
  );
}
