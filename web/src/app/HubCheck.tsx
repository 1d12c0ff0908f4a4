import { useEffect } from "react";
import { toast } from "sonner";
import { commands } from "../ipc/bindings";
import { uiCopy } from "../lib/ui-copy";

let asked = false;

/** Asks once per page whether the hook hub listens; when it does not, an error toast says so, with
 * its reason as the description. A failed call shows nothing. */
export async function checkHub(): Promise<void> {
  if (asked) return;
  asked = true;
  let status;
  try {
    status = await commands.hubStatus();
  } catch {
    return;
  }
  if (status?.listening !== false) return;
  toast.error(uiCopy.hubOff, status.reason === null ? undefined : { description: status.reason });
}

/** Mounted beside the frame, so its toaster is there when the answer comes. */
export function HubCheck() {
  useEffect(() => {
    void checkHub();
  }, []);
  return null;
}
