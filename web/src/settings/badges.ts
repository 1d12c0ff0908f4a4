// The value badge beside a search result, from the current settings.
import type { AppConfig } from "../ipc/types";
import { uiCopy } from "../lib/ui-copy";
import { SCHEME_NAMES } from "../terminal/color-schemes";
import { browserSettingsCopy } from "./browser-copy";

const t = uiCopy.settings.terminal;
const p = uiCopy.settings.projects;
const onOff = (value: boolean) => (value ? uiCopy.settings.controls.on : uiCopy.settings.controls.off);

export function valueBadge(id: string, config: AppConfig): string | null {
  const terminal = config.terminal;
  switch (id) {
    case "terminal-font-family": return terminal.fontFamily ?? "JetBrains Mono";
    case "terminal-font-size": return t.fontSizeValue(terminal.fontSize);
    case "terminal-color-scheme": return SCHEME_NAMES[terminal.colorScheme];
    case "terminal-text-colours": return terminal.textColorScheme ? SCHEME_NAMES[terminal.textColorScheme] : t.sameAsTheme;
    case "terminal-shell": return terminal.shell ? t.shellCustom : t.loginShell;
    case "terminal-scrollback": return terminal.scrollback.toLocaleString();
    case "terminal-bell": return terminal.bell === "none" ? t.bellNone : t.bellVisual;
    case "terminal-copy-on-select": return onOff(terminal.copyOnSelect);
    case "terminal-pty-daemon": return onOff(terminal.ptyDaemon);
    case "terminal-option-as-meta": return onOff(terminal.macOptionIsMeta);
    case "terminal-close-on-exit": return onOff(terminal.closeOnExit);
    case "terminal-confirm-close": return onOff(terminal.confirmClose);
    case "worktrees-directory": return config.worktrees.directory === null ? p.defaultLocation : p.customPath;
    case "git-commit-agent": return p.agents[config.git.commitMessageAgent];
    case "git-commit-style": return p.styles[config.git.commitMessageStyle];
    case "agents-launch-mode": return uiCopy.settings.agents.modes[config.agents.launchMode];
    case "orchestration-enabled": return onOff(config.orchestration.enabled);
    case "orchestration-release": return onOff(config.orchestration.releaseFinishedWorkers);
    case "usage-visible": return onOff(config.usage.visible);
    case "usage-show-names": return onOff(config.usage.showNames);
    case "usage-display": return uiCopy.settings.usage.displays[config.usage.display];
    case "usage-layout": return uiCopy.settings.usage.layouts[config.usage.layout];
    case "usage-warn-at": return uiCopy.settings.usage.percent(config.usage.warnAt);
    case "usage-critical-at": return uiCopy.settings.usage.percent(config.usage.criticalAt);
    case "bots-chatgpt-enabled": return onOff(config.bots.chatgpt.enabled);
    case "bots-memory-capture": return onOff(config.bots.memory.capture);
    case "bots-decider-enabled": return onOff(config.bots.decider.enabled);
    case "browser-agent-access": return browserSettingsCopy.levels[config.browser.agentAccess];
    case "browser-allowed-sites":
      return config.browser.allowedSites.length === 0 ? browserSettingsCopy.noRestrictions : browserSettingsCopy.sitesCount(config.browser.allowedSites.length);
    case "settings-performance": return onOff(config.performance.enabled);
    case "updates-automatic": return onOff(config.updates.checkAutomatically);
    case "notifications-done": return onOff(config.notifications.onDone);
    case "notifications-needs-you": return onOff(config.notifications.onNeedsYou);
    case "notifications-update": return onOff(config.notifications.onUpdate);
    default: return null;
  }
}
