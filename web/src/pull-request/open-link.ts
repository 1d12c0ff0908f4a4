// Links from GitHub open in the system browser, never in the page.
import { toast } from "sonner";
import { unwrapResult } from "../bindings/runtime";
import { commands } from "../ipc/ipc-result";
import { errorMessage } from "../ipc/error-message";
import { pullRequestCopy as copy } from "./pull-request-copy";

export async function openLink(url: string): Promise<void> {
  try {
    await unwrapResult(commands.openLink(url));
  } catch (error) {
    toast.error(copy.openLinkFailed, { description: errorMessage(error) });
  }
}
