// Texts of the Browser & access section of the settings: agent permissions and the engine.
import type { AgentBrowserAccess } from "../bindings/commands";

export const browserSettingsCopy = {
  section: { label: "Browser & access", description: "Manage the browser engine and decide how agents may use it." },
  tabs: { access: "Permissions", engine: "Browser engine" },
  group: "Agent permissions",
  access: "What agents can do in the browser",
  accessHint:
    "Agents you have turned on get the browser tools. Each agent works in its own tab, listed in the Browser panel. Read only lets them open and read pages but not click, type or choose.",
  levels: { full: "Full control", readOnly: "Read only", off: "Nothing" } satisfies Record<AgentBrowserAccess, string>,
  confirmTitle: "Allow full browser control?",
  confirmBody:
    "Enabled agents will be able to click, type and submit forms on allowed sites. Continue only if you want to grant that access to every enabled agent.",
  cancel: "Cancel",
  confirm: "Allow full control",
  accessFailed: "Could not change browser access",
  sites: "Sites agents may visit",
  sitesHint: "One site per line, like example.com. A site includes its subdomains. Leave empty to allow any site.",
  sitesPlaceholder: "example.com",
  sitesCount: (n: number) => (n === 1 ? "1 site" : `${n} sites`),
  noRestrictions: "No restrictions",
  engine: "Browser engine",
  engineHint: "The browser runs as a separate program, downloaded once. It is not part of the app.",
  notInstalled: "Not installed",
  outdated: "Installed, but made for another version of Vesk",
  installed: (version: string | null) => (version ? `Installed (${version})` : "Installed"),
  download: "Download",
  update: "Update",
  downloadAgain: "Download again",
  remove: "Remove",
};

/** The sites text as the stored list: each line trimmed, empty lines dropped. */
export function sitesFromText(text: string): string[] {
  return text.split(/\r?\n/).map((line) => line.trim()).filter((line) => line.length > 0);
}
