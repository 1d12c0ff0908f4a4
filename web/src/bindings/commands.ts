// Generated from the back end's type declarations. Do not edit.

export type AppInfo = {
  name: string;
  version: string;
};

/**
 * What the interface sees: the effective settings plus everything it should warn about.
 */
export type ConfigSnapshot = {
  config: AppConfig;
  /**
   * What each setting is when the file does not set it. The interface reads defaults from here.
   */
  defaults: AppConfig;
  issues: Array<ConfigIssue>;
  path: string;
  fileExists: boolean;
  /**
   * The file exists but is not valid JSON, so settings cannot be saved over it.
   */
  fileBroken: boolean;
};

/**
 * The effective settings: what `~/.vesk/config.json` says, with defaults for the rest.
 */
export type AppConfig = {
  terminal: TerminalConfig;
  worktrees: WorktreesConfig;
  agents: AgentsConfig;
  git: GitConfig;
  orchestration: OrchestrationConfig;
  notifications: NotificationsConfig;
  browser: BrowserConfig;
  usage: UsageConfig;
  updates: UpdatesConfig;
  bots: BotsConfig;
  performance: PerformanceConfig;
};

export type TerminalConfig = {
  /**
   * CSS font list tried before the bundled fonts; `None` uses the bundled ones.
   */
  fontFamily: string | null;
  fontSize: number;
  /**
   * Program for new terminals; `None` uses the user's login shell.
   */
  shell: string | null;
  /**
   * Lines of history kept per terminal.
   */
  scrollback: number;
  /**
   * Copies a selection to the clipboard as soon as the mouse is released.
   */
  copyOnSelect: boolean;
  /**
   * Runs terminals in the PTY daemon, which keeps them when the app closes. Off, they end with it.
   */
  ptyDaemon: boolean;
  bell: BellStyle;
  /**
   * macOS only: the Option key sends Meta, which Emacs and readline shortcuts expect.
   */
  macOptionIsMeta: boolean;
  /**
   * Closes the tab when its program exits, instead of keeping the last output.
   */
  closeOnExit: boolean;
  /**
   * Asks before closing a tab whose process is alive, an idle shell included.
   */
  confirmClose: boolean;
  /**
   * The theme: its background is the terminal's background.
   */
  colorScheme: ColorScheme;
  /**
   * Theme whose text palette (text colour and ANSI colours) the text uses; `None` uses `color_scheme`'s.
   */
  textColorScheme: ColorScheme | null;
};

/**
 * What a bell from a program does. Sound is left out: the terminal engine only reports the bell.
 */
export type BellStyle = "none" | "visual";

/**
 * Themes the terminal can use. `Default` is the look the app has always had. A theme
 * gives the background; its text palette can also be used for the text.
 */
export type ColorScheme = "default" | "light" | "solarizedDark" | "solarizedLight" | "dracula" | "nord" | "catppuccinLatte" | "catppuccinFrappe" | "catppuccinMacchiato" | "catppuccinMocha" | "gruvboxDark" | "oneDark" | "tokyoNight" | "monokai";

export type WorktreesConfig = {
  /**
   * Folder that holds new worktrees, grouped by repository; `None` puts them
   * next to each repository. A leading `~` means the home folder.
   */
  directory: string | null;
};

/**
 * How agents are started from a new terminal.
 */
export type AgentsConfig = {
  launchMode: LaunchMode;
  /**
   * Arguments typed after an agent's command when a terminal starts it. An agent is in this map
   * when its arguments are on; an empty text means on, with no arguments of its own.
   */
  launchArguments: Partial<Record<HarnessId, string>>;
};

/**
 * How every agent starts from a new terminal: `Manual` keeps its permission prompts, and `Yolo`
 * adds each agent's own flag that skips them.
 */
export type LaunchMode = "manual" | "yolo";

export type HarnessId = "claude" | "codex" | "opencode" | "omp";

/**
 * Git settings: which agent writes the commit message, and how it should write it.
 */
export type GitConfig = {
  commitMessageAgent: CommitMessageAgent;
  commitMessageStyle: CommitMessageStyle;
  /**
   * The text used when the style is `Custom`. `None` means no text of its own.
   */
  commitMessageInstructions: string | null;
};

/**
 * Which agent CLI writes a commit message. `Auto` takes the first one installed.
 */
export type CommitMessageAgent = "auto" | "claude" | "codex" | "opencode";

/**
 * The style part of a commit message instruction. Vesk's output rules always follow it.
 */
export type CommitMessageStyle = "conventional" | "plain" | "custom";

/**
 * Orchestration: a coordinator agent starts workers for its tasks. Off until the user turns it on.
 */
export type OrchestrationConfig = {
  enabled: boolean;
  /**
   * Close a worker's terminal once it has reported, so the sidebar keeps only live work.
   */
  releaseFinishedWorkers: boolean;
};

/**
 * When Vesk sends a system notification, while the window is not in front.
 */
export type NotificationsConfig = {
  /**
   * An agent finished its work.
   */
  onDone: boolean;
  /**
   * An agent is waiting for an answer or a permission.
   */
  onNeedsYou: boolean;
  /**
   * A new version of Vesk is out.
   */
  onUpdate: boolean;
};

/**
 * What agents may do in Vesk's browser.
 */
export type BrowserConfig = {
  agentAccess: AgentBrowserAccess;
  /**
   * Sites agents may visit, each covering its subdomains. Empty means any site.
   */
  allowedSites: Array<string>;
};

/**
 * How far an agent may go in the page.
 */
export type AgentBrowserAccess = "off" | "readOnly" | "full";

/**
 * Plan limits in the footer: whether they show, which plans, how a share reads, and when a bar warns.
 */
export type UsageConfig = {
  /**
   * Off also stops Vesk from reading the limits at all.
   */
  visible: boolean;
  /**
   * The plans to show, in order.
   */
  providers: Array<HarnessId>;
  /**
   * Whether each plan's name shows beside its mark. Off leaves the mark, the bar and the number.
   */
  showNames: boolean;
  display: UsageDisplay;
  layout: UsageLayout;
  /**
   * From this share used, a bar warns. Between 1 and 99.
   */
  warnAt: number;
  /**
   * From this share used, a bar is nearly out. Between 2 and 100, and above `warn_at`.
   */
  criticalAt: number;
};

/**
 * How the footer shows a plan's share: the percentage used, or what is left.
 */
export type UsageDisplay = "used" | "remaining";

/**
 * How much of each plan the footer shows: a percentage per plan, or every window with its bar.
 */
export type UsageLayout = "compact" | "detailed";

/**
 * How Vesk looks for new versions of itself.
 */
export type UpdatesConfig = {
  /**
   * Look for a new version when Vesk starts and every few hours. Checking by hand always works.
   */
  checkAutomatically: boolean;
};

/**
 * Bots Vesk runs itself. Each provider is switched on here; its login is kept outside this file.
 */
export type BotsConfig = {
  chatgpt: ChatGptBotsConfig;
  decider: DeciderBotsConfig;
  memory: MemoryBotsConfig;
};

/**
 * Whether bots may use the ChatGPT plan the user signed in with. Off until the user turns it on.
 */
export type ChatGptBotsConfig = {
  enabled: boolean;
};

/**
 * Whether channels ask the Teb decision model who answers a message that names nobody. Off until the
 * user turns it on and saves a key, which is kept outside this file.
 */
export type DeciderBotsConfig = {
  enabled: boolean;
};

/**
 * Whether a bot's conversations are read, now and then, for facts worth remembering. It costs one
 * short call to the bot's CLI per quiet conversation, so it can be turned off.
 */
export type MemoryBotsConfig = {
  capture: boolean;
};

/**
 * Offers the local recorder in the app's footer. Off until the user enables it.
 */
export type PerformanceConfig = {
  enabled: boolean;
};

/**
 * One thing wrong with the config, addressed by its dotted key (`terminal.fontSize`).
 */
export type ConfigIssue = {
  key: string;
  message: string;
};

/**
 * Error as the frontend sees it: a stable `kind` to branch on and a message to show.
 */
export type IpcError = {
  kind: IpcErrorKind;
  message: string;
};

export type IpcErrorKind = "notAGitRepo" | "bareRepo" | "repoNotFound" | "worktreeNotFound" | "invalidName" | "invalidCommit" | "commitDraft" | "ghNotInstalled" | "ghNotLoggedIn" | "ghNoRemote" | "pullRequest" | "invalidLink" | "pushUnavailable" | "changeRefused" | "invalidRepoName" | "invalidPullRequest" | "pullRequestExists" | "noDifference" | "remoteNameTaken" | "remoteAlreadyExists" | "gitHub" | "alreadyExists" | "worktreeHasChanges" | "cannotRemoveMainWorktree" | "folderNotFound" | "folderCycle" | "folderDepth" | "linkedFolder" | "git" | "storage" | "invalidConfig" | "invalidPath" | "pathNotFound" | "notADirectory" | "notAFile" | "fileTooLarge" | "binaryFile" | "fileChanged" | "fileSystem" | "brokenConfigFile" | "terminalNotFound" | "terminalNotRunning" | "terminal" | "orchestration" | "agentHooks" | "browserEngineMissing" | "browserEngineOutdated" | "browser" | "update" | "invalidBot" | "botBusy" | "turnInterrupted" | "turnNotInterrupted" | "turnNotQueued" | "teamNotFound" | "teamInvalid" | "teamRefused" | "internal";

/**
 * The config file changed outside the app (an editor, a dotfiles sync, a script).
 */
export type ConfigChanged = {
  snapshot: ConfigSnapshot;
};

export type Result<T, E> = { status: "ok"; data: T } | { status: "error"; error: E };

/** Sends one command call; resolves with the answer or rejects with the rejection value. */
export type Invoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;

let transport: Invoke | null = null;

/** Sets the transport that carries command calls to the back end. */
export function setInvoke(invoke: Invoke): void {
  transport = invoke;
}

function send(command: string, args: Record<string, unknown>): Promise<unknown> {
  if (transport === null) return Promise.reject(new Error("no command transport is set"));
  return transport(command, args);
}

async function result<T, E>(call: Promise<unknown>): Promise<Result<T, E>> {
  try {
    return { status: "ok", data: (await call) as T };
  } catch (error) {
    if (error instanceof Error) throw error;
    return { status: "error", error: error as E };
  }
}

export const commands = {
  /**
   * The program's name and version.
   */
  appInfo(): Promise<AppInfo> {
    return send("app_info", {}) as Promise<AppInfo>;
  },
  getConfig(): Promise<Result<ConfigSnapshot, IpcError>> {
    return result(send("get_config", {}));
  },
  updateConfig(config: AppConfig): Promise<Result<ConfigSnapshot, IpcError>> {
    return result(send("update_config", { config }));
  },
  /**
   * Shells the settings can offer for new terminals.
   */
  listShells(): Promise<Result<Array<string>, IpcError>> {
    return result(send("list_shells", {}));
  },
  /**
   * Opens the config file in the user's default editor, creating it first if needed.
   */
  openConfigFile(): Promise<Result<null, IpcError>> {
    return result(send("open_config_file", {}));
  },
  /**
   * Opens an https link in the default browser.
   */
  openLink(url: string): Promise<Result<null, IpcError>> {
    return result(send("open_link", { url }));
  },
};

/** Event names by the camelCase form of their payload type. */
export const events = {
  configChanged: "config-changed",
} as const;

/** The payload type of each event. */
export type EventPayloads = {
  "config-changed": ConfigChanged;
};
