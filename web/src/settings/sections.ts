// The settings sections that exist, their tabs, routes and searchable settings.
import { uiCopy } from "../lib/ui-copy";
import type { SearchEntry, SearchLabels } from "./search";
import { botsSettingsCopy } from "./bots-copy";
import { connectionsSettingsCopy } from "./connections-copy";
import { browserSettingsCopy } from "./browser-copy";
import { systemSettingsCopy } from "./system-copy";

const copy = uiCopy.settings;
const t = copy.terminal;
const p = copy.projects;
const a = copy.agents;
const b = botsSettingsCopy;
const sys = systemSettingsCopy;
const br = browserSettingsCopy;

export type SectionId = "overview" | "terminal" | "projects" | "agents" | "bots" | "connections" | "browser" | "system" | "advanced" | "updates";
export type Route = { section: SectionId; tab: string | null };

export type SectionInfo = {
  id: SectionId;
  group: "workspace" | "application" | null;
  label: string;
  description: string;
  tabs: { id: string; label: string }[];
};

export const SECTIONS: SectionInfo[] = [
  { id: "overview", group: null, ...copy.sections.overview, tabs: [] },
  {
    id: "terminal",
    group: "workspace",
    ...copy.sections.terminal,
    tabs: [
      { id: "appearance", label: t.tabs.appearance },
      { id: "behavior", label: t.tabs.behavior },
    ],
  },
  {
    id: "projects",
    group: "workspace",
    ...copy.sections.projects,
    tabs: [
      { id: "worktrees", label: p.tabs.worktrees },
      { id: "git", label: p.tabs.git },
    ],
  },
  {
    id: "agents",
    group: "workspace",
    ...a.section,
    tabs: [
      { id: "setup", label: a.tabs.setup },
      { id: "team", label: a.tabs.team },
      { id: "limits", label: copy.usage.tab },
    ],
  },
  { id: "bots", group: "workspace", ...b.section, tabs: [] },
  { id: "connections", group: "workspace", ...connectionsSettingsCopy.section, tabs: [] },
  {
    id: "browser",
    group: "workspace",
    ...br.section,
    tabs: [
      { id: "access", label: br.tabs.access },
      { id: "engine", label: br.tabs.engine },
    ],
  },
  { id: "system", group: "application", ...sys.section, tabs: [] },
  { id: "advanced", group: "application", ...copy.sections.advanced, tabs: [] },
  { id: "updates", group: "application", ...copy.updates.section, tabs: [] },
];

export function sectionInfo(id: SectionId): SectionInfo {
  return SECTIONS.find((section) => section.id === id) as SectionInfo;
}

export const SEARCH_LABELS: SearchLabels = {
  section: (id) => SECTIONS.find((section) => section.id === id)?.label ?? id,
  tab: (section, tab) => SECTIONS.find((s) => s.id === section)?.tabs.find((x) => x.id === tab)?.label ?? tab,
};

function usageEntries(): SearchEntry[] {
  const u = copy.usage;
  const entries: [string, string, string][] = [
    ["usage-visible", u.visible, "footer status bar plan usage cota limites plano"],
    ["usage-show-names", u.showNames, "footer plans name"],
    ["usage-display", u.display, "used left percentages porcentagem"],
    ["usage-layout", u.layout, "compact detailed"],
    ["usage-warn-at", u.warnAt, "warning threshold limite alerta"],
    ["usage-critical-at", u.criticalAt, "critical threshold limite crítico"],
  ];
  return entries.map(([id, label, keywords]) => ({ id, section: "agents", tab: "limits", label, keywords }));
}

export const SEARCH_INDEX: SearchEntry[] = [
  { id: "settings-connected-apps", section: "connections", tab: null, label: connectionsSettingsCopy.searchLabel, keywords: "github linear sentry app oauth conectores integrações" },
  { id: "terminal-font-family", section: "terminal", tab: "appearance", label: t.font, keywords: "typeface nerd font fonte tipografia" },
  { id: "terminal-font-size", section: "terminal", tab: "appearance", label: t.fontSize, keywords: "font-size text size tamanho da fonte letra zoom" },
  { id: "terminal-color-scheme", section: "terminal", tab: "appearance", label: t.theme, keywords: "colors theme background appearance tema cores fundo" },
  { id: "terminal-text-colours", section: "terminal", tab: "appearance", label: t.textColours, keywords: "color ansi foreground cor do texto" },
  { id: "terminal-shell", section: "terminal", tab: "behavior", label: t.shell, keywords: "bash zsh fish shell path programa caminho" },
  { id: "terminal-scrollback", section: "terminal", tab: "behavior", label: t.scrollback, keywords: "lines history histórico linhas scroll" },
  { id: "terminal-copy-on-select", section: "terminal", tab: "behavior", label: t.copyOnSelect, keywords: "clipboard copiar seleção" },
  { id: "terminal-pty-daemon", section: "terminal", tab: "behavior", label: t.ptyDaemon, keywords: "background daemon segundo plano fechar hibernate sleep hibernar" },
  { id: "terminal-bell", section: "terminal", tab: "behavior", label: t.bell, keywords: "flash visual alerta som" },
  { id: "terminal-option-as-meta", section: "terminal", tab: "behavior", label: t.optionAsMeta, keywords: "alt option macos", macOnly: true },
  { id: "terminal-close-on-exit", section: "terminal", tab: "behavior", label: t.closeOnExit, keywords: "close tab fechar aba" },
  { id: "terminal-confirm-close", section: "terminal", tab: "behavior", label: t.confirmClose, keywords: "confirm terminal exit confirmar encerrar" },
  { id: "worktrees-directory", section: "projects", tab: "worktrees", label: p.folder, keywords: "path location pasta dos worktrees diretório repositório" },
  { id: "git-commit-agent", section: "projects", tab: "git", label: p.commitAgent, keywords: "git commit mensagem agente" },
  { id: "git-commit-style", section: "projects", tab: "git", label: p.commitStyle, keywords: "git commit padrão" },
  { id: "git-commit-instructions", section: "projects", tab: "git", label: p.instructions, keywords: "commit rules instruções mensagem" },
  { id: "agents-launch-mode", section: "agents", tab: "setup", label: a.launchMode, keywords: "manual yolo permissions modo permissões" },
  ...(["claude", "codex", "opencode", "omp"] as const).map((harness) => ({
    id: `agent-${harness}`, section: "agents", tab: "setup", label: a.names[harness],
    keywords: "cli hooks detect setup installed detectar não encontrado",
  })),
  { id: "orchestration-enabled", section: "agents", tab: "team", label: a.coordinate, keywords: "orchestration workflow equipe coordenação orquestração" },
  { id: "orchestration-release", section: "agents", tab: "team", label: a.release, keywords: "close worker terminal" },
  ...usageEntries(),
  { id: "bots-chatgpt-enabled", section: "bots", tab: null, label: b.chatgpt, keywords: "login ChatGPT provider account conta acesso" },
  { id: "bots-memory-capture", section: "bots", tab: null, label: b.memory, keywords: "bot memory memória conversas" },
  { id: "bots-decider-enabled", section: "bots", tab: null, label: b.decider, keywords: "teb model routing decision" },
  { id: "browser-agent-access", section: "browser", tab: "access", label: br.access, keywords: "permission read only full control navegador autorização permissão acesso" },
  { id: "browser-allowed-sites", section: "browser", tab: "access", label: br.sites, keywords: "websites domains allowlist domínios lista" },
  { id: "browser-engine-label", section: "browser", tab: "engine", label: br.engine, keywords: "install download engine motor navegador" },
  { id: "notifications-done", section: "system", tab: null, label: sys.done, keywords: "end done notificação terminou" },
  { id: "notifications-needs-you", section: "system", tab: null, label: sys.needsYou, keywords: "permission approval notificação resposta" },
  { id: "notifications-update", section: "system", tab: null, label: sys.update, keywords: "release notificação atualização" },
  { id: "updates-automatic", section: "updates", tab: null, label: copy.updates.automatic, keywords: "automatic updates updates atualização versão" },
  { id: "settings-performance", section: "advanced", tab: null, label: copy.performance.label, keywords: "diagnostics profile lag freeze slowdown desempenho captura travamento lentidão" },
  { id: "settings-config-file", section: "advanced", tab: null, label: copy.advanced.configHeading, keywords: "configuration config.json path arquivo diretório" },
];

export const DEFAULT_ROUTE: Route = { section: "terminal", tab: "appearance" };

// Target names that open one tab of a section.
const TAB_TARGETS: Record<string, Route> = {
  worktrees: { section: "projects", tab: "worktrees" },
  git: { section: "projects", tab: "git" },
  orchestration: { section: "agents", tab: "team" },
  notifications: { section: "system", tab: null },
};

/** The route a target name (or a setting's id) opens; an unknown name falls back to the remembered route. */
export function routeForTarget(target: string | null | undefined, remembered: Route): Route {
  if (target && Object.hasOwn(TAB_TARGETS, target)) return TAB_TARGETS[target];
  const entry = SEARCH_INDEX.find((e) => e.id === target);
  if (entry) return routeOfEntry(entry);
  const section = SECTIONS.find((s) => s.id === target);
  if (!section) return remembered;
  return { section: section.id, tab: section.tabs[0]?.id ?? null };
}

export function routeOfEntry(entry: SearchEntry): Route {
  return { section: entry.section as SectionId, tab: entry.tab };
}
