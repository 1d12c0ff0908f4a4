// What a host setup report means for the person: whether the host is ready, what can be installed
// and the command an administrator runs by hand.
import type { HostSetupManager, HostSetupPackage, HostSetupReport } from "../bindings/commands";

/** Ready once git is; the GitHub CLI is optional. */
export const isReady = (report: HostSetupReport) => report.git === "ready";

/** The tools to install: git and gh, in that order, when missing or outdated. */
export function toolsToInstall(report: HostSetupReport): HostSetupPackage[] {
  const tools: HostSetupPackage[] = [];
  for (const tool of ["git", "gh"] as const) {
    if (report[tool] === "missing" || report[tool] === "outdated") tools.push(tool);
  }
  return tools;
}

/** Installing can run when a package manager is known and the host allows it. */
export const canInstall = (report: HostSetupReport) => report.manager !== null && report.privilege !== "manual";

export const MANAGER_LABELS: Record<HostSetupManager, string> = {
  apt: "APT",
  dnf: "DNF",
  yum: "YUM",
  pacman: "Pacman",
  zypper: "Zypper",
  apk: "APK",
};

/** The command an administrator runs to install `tools` with `manager`. */
export function manualCommand(manager: HostSetupManager, tools: readonly string[]): string {
  const list = tools.join(" ");
  switch (manager) {
    case "apt":
      return `apt-get update && apt-get install ${list}`;
    case "dnf":
    case "yum":
      return `${manager} install ${list}`;
    case "pacman":
      return `pacman -S --needed ${list}`;
    case "zypper":
      return `zypper install ${list}`;
    case "apk":
      return `apk update && apk add ${list}`;
  }
}

/** A port the person typed: only digits forming an integer from 1 to 65535. */
export function parsePort(text: string): number | null {
  if (!/^\d+$/.test(text)) return null;
  const port = Number(text);
  return port >= 1 && port <= 65535 ? port : null;
}
