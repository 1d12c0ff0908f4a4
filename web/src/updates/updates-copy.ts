// Texts of the update notice's settings side: the Updates section, its restart confirmation and
// the "Needs attention" row.
import type { UpdatePhase } from "../ipc/types";

export const updatesSettingsCopy = {
  section: { label: "Updates", description: "Check for new versions and update this installation." },
  intro:
    "Vesk looks for new versions and tells you when one is out. An update replaces the app itself. Your projects, worktrees and settings stay as they are.",
  installed: (version: string) => `Installed version ${version}`,
  attribution: "Updates are signed by the Vesk team and checked before they are installed.",
  lastChecked: (when: string) => `Last checked ${when}`,
  whatsNew: "What's new",
  checkNow: "Check now",
  updateTo: (version: string) => `Update to ${version}`,
  restart: "Restart Vesk",
  automatic: "Check automatically",
  automaticHint: "Look for a new version when Vesk starts and every few hours.",
  checkFailed: "Could not check for updates",
  installFailed: "Could not install the update",
  restartFailed: "Could not restart Vesk",
  attentionRow: (version: string) => `Version ${version} is available.`,
  attentionHint: "Updates",
  confirm: {
    title: "Restart Vesk now?",
    withDaemon:
      "Terminals in the background process keep running and come back when Vesk opens. Other open terminals and agents will close. Files you saved stay as they are.",
    withoutDaemon: "Open terminals and agents will close. Files you saved stay as they are.",
    cancel: "Cancel",
    restart: "Restart",
  },
};

/** The phase line of the Updates section. */
export function phaseText(phase: UpdatePhase): string {
  switch (phase.kind) {
    case "unsupported":
      return "This copy of Vesk cannot update itself. Update it the way you installed it, for example with your package manager.";
    case "idle":
      return "Vesk has not checked for updates yet.";
    case "checking":
      return "Checking for updates…";
    case "upToDate":
      return "Vesk is up to date.";
    case "available":
      return `Version ${phase.version} is available.`;
    case "downloading":
      return phase.percent === null ? "Downloading the update…" : `Downloading the update… ${phase.percent}%`;
    case "readyToRestart":
      return `Version ${phase.version} is installed. Restart Vesk to start it.`;
    case "failed":
      return "The last update step failed. Try again.";
  }
}
