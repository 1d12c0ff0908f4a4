// Records of the back end that the front end reads, in their JSON forms.

export type AppInfo = { name: string; version: string };

export type ColorScheme =
  | "default" | "light" | "solarizedDark" | "solarizedLight" | "dracula" | "nord"
  | "catppuccinLatte" | "catppuccinFrappe" | "catppuccinMacchiato" | "catppuccinMocha"
  | "gruvboxDark" | "oneDark" | "tokyoNight" | "monokai";

export type BellStyle = "none" | "visual";

export type TerminalConfig = {
  fontFamily: string | null;
  fontSize: number;
  shell: string | null;
  scrollback: number;
  copyOnSelect: boolean;
  ptyDaemon: boolean;
  bell: BellStyle;
  macOptionIsMeta: boolean;
  closeOnExit: boolean;
  confirmClose: boolean;
  colorScheme: ColorScheme;
  textColorScheme: ColorScheme | null;
};

/** The settings; the front end edits `terminal` and passes every other section through whole. */
export type AppConfig = {
  terminal: TerminalConfig;
  performance: { enabled: boolean };
  [section: string]: unknown;
};

export type ConfigIssue = { key: string | null; message: string };

export type ConfigSnapshot = {
  config: AppConfig;
  defaults: AppConfig;
  issues: ConfigIssue[];
  path: string;
  fileExists: boolean;
  fileBroken: boolean;
};

export type ConfigChanged = { snapshot: ConfigSnapshot };
