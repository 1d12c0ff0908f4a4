// A notification through the desktop's facility, asking for permission once; one that cannot be
// shown is simply not shown.
import { invoke } from "../ipc/bridge";

export async function showSystemNotification(notification: { title: string; body: string }): Promise<void> {
  try {
    let granted = await invoke<boolean>("plugin:notification|is_permission_granted");
    if (!granted) granted = (await invoke<string>("plugin:notification|request_permission")) === "granted";
    if (granted) await invoke("plugin:notification|notify", { options: notification });
  } catch {
    // Nothing to report: the notice is a courtesy.
  }
}
