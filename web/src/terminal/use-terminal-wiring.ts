// The terminal events the app root routes for the life of the window, and the close check: while
// terminals run in the background process, closing the window asks first.
import { useEffect } from "react";
import { currentWindow, type UnlistenFn } from "../ipc/bridge";
import { appEvents } from "../ipc/events";
import { commands } from "../ipc/ipc-result";
import { useDialogStore } from "../stores/dialog-store";
import { useTerminalStore } from "../stores/terminal-store";
import { handleTerminalExit, notifyAgentStatus } from "./terminal-actions";

/** The number of sessions the daemon holds, or null when it did not answer. */
async function daemonSessions(): Promise<number | null> {
  try {
    const result = await commands.ptyDaemonStatus();
    return result.status === "ok" ? result.data.sessions : null;
  } catch {
    return null;
  }
}

export function useTerminalWiring() {
  useEffect(() => {
    const store = () => useTerminalStore.getState();
    const subscriptions: Promise<UnlistenFn>[] = [
      appEvents.terminalCreated.listen((e) => store().added(e.payload.session)),
      appEvents.terminalClosed.listen((e) => store().dropClosed(e.payload.id)),
      appEvents.terminalExit.listen((e) => handleTerminalExit(e.payload.id, e.payload.exitCode, e.payload.reconnectable ?? false)),
      appEvents.agentStatusChanged.listen((e) => {
        // The notification compares with the status the store still holds.
        void notifyAgentStatus(e.payload);
        store().setAgentState(e.payload.id, e.payload.harness, e.payload.status);
      }),
      currentWindow.onCloseRequested(async (event) => {
        const sessions = await daemonSessions();
        if (sessions === null || sessions === 0) return;
        event.preventDefault();
        useDialogStore.getState().askQuit(sessions);
      }),
    ];
    return () => {
      for (const subscription of subscriptions) subscription.then((unlisten) => unlisten()).catch(() => {});
    };
  }, []);
}
