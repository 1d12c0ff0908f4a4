import { diffCopy, editorCopy } from "../editor/editor-copy";
import { filesCopy } from "../files/files-copy";

// Every user-facing text of the front end, by area. A text is a string or a function of its values.
import { changesCopy, commitsCopy, fixWithAiCopy } from "../changes/changes-copy";
import { createRemoteCopy, pullRequestCopy } from "../pull-request/pull-request-copy";
import { agentsSettingsCopy } from "../settings/agents-copy";
import { projectsSettingsCopy } from "../settings/projects-copy";
import { teamCopy } from "../team/team-copy";
import { terminalCopy } from "../terminal/terminal-copy";
import { updatesSettingsCopy } from "../updates/updates-copy";
import { planLimitsCopy, usageSettingsCopy } from "../usage/usage-copy";
import { performanceSettingsCopy } from "../performance/performance-copy";
import { folderChooserCopy } from "../chooser/chooser-copy";
import { workspaceDialogsCopy } from "../workspace/dialogs/dialogs-copy";
import { workspaceCopy } from "../workspace/workspace-copy";

/** The singular form for exactly 1, the plural form for every other count. */
export function counted(count: number, singular: string, plural: string): string {
  return count === 1 ? singular : plural;
}

export const uiCopy = {
  team: teamCopy,
  folderChooser: folderChooserCopy,
  changes: changesCopy,
  commits: commitsCopy,
  fixWithAi: fixWithAiCopy,
  pullRequest: pullRequestCopy,
  createRemote: createRemoteCopy,
  navigation: {
    label: "Primary navigation",
    projects: "Projects",
    bots: "Bots",
    remote: "Remote",
    settings: "Settings",
    logo: "Vesk",
  },
  rightPanel: {
    label: "Side panel",
    tabs: "Side panel tabs",
    toggle: "Toggle context panel",
    close: "Close context panel",
    back: "Back to context",
    expand: (name: string) => `Open ${name} in workspace`,
    collapse: (name: string) => `Return ${name} to context panel`,
    chooseCommitFile: "Choose a file from a commit to view its diff.",
    agents: "Agents",
    latestActivity: "Latest activity",
    activityOf: (who: string, what: string) => `${who} ${what}`,
    noPullRequest: "No pull request",
  },
  errors: {
    notAGitRepo: (path: string) => `${path} is not a git repository.`,
    generic: "Something went wrong",
    loadRepositories: "Could not load your repositories",
  },
  hubOff: "Agent status and CLI tools are off",
  noToken: "Open Vesk from its window or from the address it printed when it started.",
  stopped: {
    title: "Vesk has stopped",
    lost: "The program behind this page is no longer running, so nothing here can act until it is started again.",
    again: "Start Vesk again. With a display it opens its own window; without one it prints the address to open (“Vesk is running at …”).",
  },
  renderError: {
    title: "This view stopped working",
    reload: "Reload",
  },
  configLoadError: {
    title: "Vesk could not read its settings",
    retry: "Try again",
  },
  quit: {
    title: "Close Vesk?",
    body: (count: number) =>
      counted(count, "One terminal is still running in the background.", `${count} terminals are still running in the background.`),
    keep: "Keep them running",
    end: "End them",
    cancel: "Cancel",
  },
  notifications: {
    done: (agent: string) => `${agent} finished`,
    needsYou: (agent: string) => `${agent} needs you`,
    updateAvailable: (version: string) => `Vesk ${version} is available`,
    updateBody: "Install it from Settings > Updates.",
    updateView: "View",
  },
  statusBar: {
    label: "Status bar",
    noLanguageServer: "No language server running",
    languageServers: (list: string) => `Language servers: ${list}`,
  },
  settings: {
    title: "Settings",
    description: "App settings",
    back: "Back to workspace",
    escHint: "Esc",
    searchLabel: "Search settings",
    searchPlaceholder: "Search settings…",
    searchHint: (mac: boolean) => (mac ? "⌘ K" : "Ctrl K"),
    clearSearch: "Clear search",
    sectionsLabel: "Settings sections",
    groups: { workspace: "Workspace", application: "Application" },
    globalBadge: "Global settings",
    globalTooltip: "Applies to this installation of Vesk",
    footerLocal: "Local configuration",
    footerVersion: (version: string) => `Vesk ${version}`,
    results: {
      heading: "Search results",
      matching: (query: string) => `Settings matching “${query}”`,
      none: "No settings match this search.",
      suggestion: "Try “font size”, “shell”, or “worktrees folder”.",
      navigate: "Navigate",
      open: "Open",
      clear: "Clear",
    },
    banner: {
      brokenTitle: "The config file is not valid JSON",
      unreadableTitle: "The config file cannot be read",
      brokenBody: "Fix it in your editor. Settings cannot be saved until then, and nothing in the file has been changed.",
      issuesTitle: "Some values in the config file were ignored",
      usingDefault: " (using the default)",
      configFile: (path: string) => `Config file: ${path}`,
      open: "Open config file",
      openFailed: "Could not open the config file",
    },
    controls: {
      reset: "Reset to default",
      decrease: "Decrease",
      increase: "Increase",
      on: "On",
      off: "Off",
    },
    overview: {
      common: "Common settings",
      attention: "Needs attention",
      nothing: "Nothing needs attention right now.",
    },
    advanced: {
      configHeading: "Config file",
      configBody: "Vesk reads these preferences from a file on this computer. Open it in your editor or copy its path.",
      copyPath: "Copy path",
      copied: "Config path copied",
      copyFailed: "Could not copy the config path",
    },
    sections: {
      overview: { label: "Overview", description: "Useful shortcuts and anything that needs your attention." },
      terminal: { label: "Terminal", description: "Personalize how terminals look and behave inside Vesk." },
      projects: { label: "Projects", description: "Choose where worktrees live and how Vesk helps you commit." },
      advanced: { label: "Advanced", description: "Find the configuration file for this installation." },
    },
    terminal: {
      tabs: { appearance: "Appearance", behavior: "Behavior" },
      text: "Text",
      colors: "Colors",
      font: "Font",
      fontHint: "Tried before the bundled JetBrains Mono, so a Nerd Font here keeps your prompt icons.",
      fontCustom: "Custom…",
      fontCustomPlaceholder: "Comma-separated, like CSS",
      fontSize: "Font size",
      fontSizeHint: "Measured in pixels. Allowed range: 8–32.",
      fontSizeValue: (size: number) => `${size} px`,
      theme: "Theme",
      themeHint: "The terminal's background. Its colours also become the text colours, unless you pick others below.",
      textColours: "Text colours",
      textColoursHint:
        "The text colour and the normal and bright ANSI colours programs print with. Follows the theme unless you pick another one.",
      sameAsTheme: "Same as the theme",
      restoreTitle: "Restore appearance defaults",
      restoreHint: "Resets the font, size, theme and text colours without affecting terminal behavior.",
      restoreButton: "Restore defaults",
      preview: "Live preview",
      previewNote: "Sample output",
      previewBar: "Terminal · main",
      previewApply: "Font and theme changes apply to open terminals.",
      newTerminals: "New terminals",
      interaction: "Interaction",
      shell: "Shell",
      shellHint: "Program for new terminals. Open terminals keep theirs.",
      loginShell: "Login shell",
      shellCustom: "Custom path…",
      shellCustomPlaceholder: "/path/to/shell",
      scrollback: "Scrollback",
      scrollbackHint: "Lines of history kept per terminal.",
      ptyDaemon: "Run terminals in a separate process (experimental)",
      ptyDaemonHint:
        "New terminals run in a background process instead of inside Vesk, so they can survive closing the window. Open terminals keep running where they are.",
      copyOnSelect: "Copy selection on release",
      copyOnSelectHint: "Copies text to the clipboard as soon as the mouse is released over it.",
      bell: "Bell",
      bellHint: "What happens when a program rings the terminal bell.",
      bellNone: "Nothing",
      bellVisual: "Flash the terminal",
      optionAsMeta: "Option key as Meta",
      optionAsMetaHint: "macOS only. Makes Option act as Alt, which Emacs and readline shortcuts use.",
      closeOnExit: "Close tab when the program exits",
      closeOnExitHint: "Off keeps the last output on screen, so you can see why it stopped.",
      confirmClose: "Confirm before closing a running tab",
      confirmCloseHint: "Asks before closing a tab whose process is still alive, even an idle shell.",
      saved: "Terminal setting saved",
      undo: "Undo",
      undone: "Change undone",
      changedAgain: "This setting has already changed again",
    },
    projects: projectsSettingsCopy,
    agents: agentsSettingsCopy,
    // Updates, plan limits and performance capture.
    updates: updatesSettingsCopy,
    usage: usageSettingsCopy,
    performance: performanceSettingsCopy,
  },
  // Plan limits in the status bar.
  planLimits: planLimitsCopy,
  workspaceDialogs: workspaceDialogsCopy,
  // Workspace area: projects panel, icons, page and context panel.
  ...workspaceCopy,
  // Terminals: tabs, the close and restore prompts, the terminal process item.
  terminal: terminalCopy,
  // Files and editor: the file tree, the file tabs and editor, diffs.
  files: filesCopy,
  editor: editorCopy,
  diff: diffCopy,
} as const;
