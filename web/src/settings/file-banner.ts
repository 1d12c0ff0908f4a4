import { uiCopy } from "../lib/ui-copy";
import type { ConfigSnapshot } from "../ipc/types";

// The back end reports a settings file it could not read (a folder or a pipe in its place, no read
// access) with this issue; only a file that was read can be "not valid JSON".
const READ_FAILURE = "could not read the file: ";

/** The settings-file banner's title: what is wrong with the file, or null when nothing is. */
export function fileBannerTitle(snapshot: ConfigSnapshot): string | null {
  const b = uiCopy.settings.banner;
  if (snapshot.fileBroken) {
    const unreadable = snapshot.issues.some((issue) => !issue.key && issue.message.startsWith(READ_FAILURE));
    return unreadable ? b.unreadableTitle : b.brokenTitle;
  }
  return snapshot.issues.length > 0 ? b.issuesTitle : null;
}
