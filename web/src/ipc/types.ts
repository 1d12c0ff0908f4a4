// Records of the back end that the front end reads, as the generated bindings declare them.
export type {
  AppConfig,
  AppInfo,
  BellStyle,
  ColorScheme,
  ConfigChanged,
  ConfigIssue,
  ConfigSnapshot,
  TerminalConfig,
} from "../bindings/commands";
