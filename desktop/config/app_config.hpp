// The settings model: every user setting of the desktop program in eleven sections, each with its
// default (the member initialisers), its JSON form and the documentation the bindings carry.
//
// A default-constructed `AppConfig` is the default settings. Reading is strict: every section and
// every field that is not optional must be present, keys the model does not know are skipped, and
// ranges are left to validation. Sections are plain values, copied whole.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/agents/draft_preferences.hpp"
#include "core/agents/harness.hpp"
#include "core/json/json.hpp"
#include "desktop/config/agent_browser_access.hpp"

namespace vesk::desktop::config {
namespace json = vesk::core::json;
using core::agents::CommitMessageAgent;
using core::agents::CommitMessageStyle;
using core::agents::HarnessId;

enum class BellStyle { None, Visual };
VESK_JSON_UNIT_ENUM(BellStyle, .module("vesk_ide_lib::config::app_config")
                                   .doc(" What a bell from a program does. Sound is left out: the "
                                        "terminal engine only reports the bell.")
                                   .variants(VESK_UNIT(None), VESK_UNIT(Visual)))

enum class LaunchMode { Manual, Yolo };
VESK_JSON_UNIT_ENUM(LaunchMode, .module("vesk_ide_lib::config::app_config")
                                    .doc(" How every agent starts from a new terminal: `Manual` "
                                         "keeps its permission prompts, and `Yolo`\n"
                                         " adds each agent's own flag that skips them.")
                                    .variants(VESK_UNIT(Manual), VESK_UNIT(Yolo)))

enum class UsageDisplay { Used, Remaining };
VESK_JSON_UNIT_ENUM(
    UsageDisplay,
    .module("vesk_ide_lib::config::app_config")
        .doc(" How the footer shows a plan's share: the percentage used, or what is left.")
        .variants(VESK_UNIT(Used), VESK_UNIT(Remaining)))

enum class UsageLayout { Compact, Detailed };
VESK_JSON_UNIT_ENUM(UsageLayout, .module("vesk_ide_lib::config::app_config")
                                     .doc(" How much of each plan the footer shows: a percentage "
                                          "per plan, or every window with its bar.")
                                     .variants(VESK_UNIT(Compact), VESK_UNIT(Detailed)))

enum class ColorScheme {
  Default,
  Light,
  SolarizedDark,
  SolarizedLight,
  Dracula,
  Nord,
  CatppuccinLatte,
  CatppuccinFrappe,
  CatppuccinMacchiato,
  CatppuccinMocha,
  GruvboxDark,
  OneDark,
  TokyoNight,
  Monokai,
};
VESK_JSON_UNIT_ENUM(
    ColorScheme,
    .module("vesk_ide_lib::config::app_config")
        .doc(" Themes the terminal can use. `Default` is the look the app has always had. A theme\n"
             " gives the background; its text palette can also be used for the text.")
        .variants(VESK_UNIT(Default), VESK_UNIT(Light), VESK_UNIT(SolarizedDark),
                  VESK_UNIT(SolarizedLight), VESK_UNIT(Dracula), VESK_UNIT(Nord),
                  VESK_UNIT(CatppuccinLatte), VESK_UNIT(CatppuccinFrappe),
                  VESK_UNIT(CatppuccinMacchiato), VESK_UNIT(CatppuccinMocha),
                  VESK_UNIT(GruvboxDark), VESK_UNIT(OneDark), VESK_UNIT(TokyoNight),
                  VESK_UNIT(Monokai)))

struct TerminalConfig {
  std::optional<std::string> font_family;
  uint8_t font_size = 13;
  std::optional<std::string> shell;
  uint32_t scrollback = 5000;
  bool copy_on_select = false;
  bool pty_daemon = false;
  BellStyle bell = BellStyle::Visual;
  bool mac_option_is_meta = false;
  bool close_on_exit = false;
  bool confirm_close = false;
  ColorScheme color_scheme = ColorScheme::Default;
  std::optional<ColorScheme> text_color_scheme;
  bool operator==(const TerminalConfig&) const = default;
};
VESK_JSON_RECORD(
    TerminalConfig,
    .module("vesk_ide_lib::config::app_config")
        .fields(
            VESK_FIELD(font_family)
                .doc(
                    " CSS font list tried before the bundled fonts; `None` uses the bundled ones."),
            VESK_FIELD(font_size),
            VESK_FIELD(shell).doc(
                " Program for new terminals; `None` uses the user's login shell."),
            VESK_FIELD(scrollback).doc(" Lines of history kept per terminal."),
            VESK_FIELD(copy_on_select)
                .doc(" Copies a selection to the clipboard as soon as the mouse is released."),
            VESK_FIELD(pty_daemon)
                .doc(" Runs terminals in the PTY daemon, which keeps them when the app closes. "
                     "Off, they end with it."),
            VESK_FIELD(bell),
            VESK_FIELD(mac_option_is_meta)
                .doc(" macOS only: the Option key sends Meta, which Emacs and readline shortcuts "
                     "expect."),
            VESK_FIELD(close_on_exit)
                .doc(" Closes the tab when its program exits, instead of keeping the last output."),
            VESK_FIELD(confirm_close)
                .doc(" Asks before closing a tab whose process is alive, an idle shell included."),
            VESK_FIELD(color_scheme)
                .doc(" The theme: its background is the terminal's background."),
            VESK_FIELD(text_color_scheme)
                .doc(" Theme whose text palette (text colour and ANSI colours) the text uses; "
                     "`None` uses `color_scheme`'s.")))

struct WorktreesConfig {
  std::optional<std::string> directory;
  bool operator==(const WorktreesConfig&) const = default;
};
VESK_JSON_RECORD(
    WorktreesConfig,
    .module("vesk_ide_lib::config::app_config")
        .fields(VESK_FIELD(directory).doc(
            " Folder that holds new worktrees, grouped by repository; `None` puts them\n"
            " next to each repository. A leading `~` means the home folder.")))

struct AgentsConfig {
  LaunchMode launch_mode = LaunchMode::Manual;
  // Ordered by harness, so it is written claude, codex, opencode, omp.
  std::map<HarnessId, std::string> launch_arguments;
  bool operator==(const AgentsConfig&) const = default;
};
VESK_JSON_RECORD(AgentsConfig,
                 .module("vesk_ide_lib::config::app_config")
                     .doc(" How agents are started from a new terminal.")
                     .fields(VESK_FIELD(launch_mode),
                             VESK_FIELD(launch_arguments)
                                 .doc(" Arguments typed after an agent's command when a terminal "
                                      "starts it. An agent is in this map\n"
                                      " when its arguments are on; an empty text means on, with no "
                                      "arguments of its own.")))

struct GitConfig {
  CommitMessageAgent commit_message_agent = CommitMessageAgent::Auto;
  CommitMessageStyle commit_message_style = CommitMessageStyle::Conventional;
  std::optional<std::string> commit_message_instructions;
  bool operator==(const GitConfig&) const = default;
};
VESK_JSON_RECORD(
    GitConfig,
    .module("vesk_ide_lib::config::app_config")
        .doc(" Git settings: which agent writes the commit message, and how it should write it.")
        .fields(
            VESK_FIELD(commit_message_agent), VESK_FIELD(commit_message_style),
            VESK_FIELD(commit_message_instructions)
                .doc(
                    " The text used when the style is `Custom`. `None` means no text of its own.")))

struct OrchestrationConfig {
  bool enabled = false;
  bool release_finished_workers = false;
  bool operator==(const OrchestrationConfig&) const = default;
};
VESK_JSON_RECORD(OrchestrationConfig,
                 .module("vesk_ide_lib::config::app_config")
                     .doc(" Orchestration: a coordinator agent starts workers for its tasks. Off "
                          "until the user turns it on.")
                     .fields(VESK_FIELD(enabled),
                             VESK_FIELD(release_finished_workers)
                                 .doc(" Close a worker's terminal once it has reported, so the "
                                      "sidebar keeps only live work.")))

struct NotificationsConfig {
  bool on_done = true;
  bool on_needs_you = true;
  bool on_update = true;
  bool operator==(const NotificationsConfig&) const = default;
};
VESK_JSON_RECORD(
    NotificationsConfig,
    .module("vesk_ide_lib::config::app_config")
        .doc(" When Vesk sends a system notification, while the window is not in front.")
        .fields(VESK_FIELD(on_done).doc(" An agent finished its work."),
                VESK_FIELD(on_needs_you).doc(" An agent is waiting for an answer or a permission."),
                VESK_FIELD(on_update).doc(" A new version of Vesk is out.")))

struct BrowserConfig {
  AgentBrowserAccess agent_access = AgentBrowserAccess::Full;
  std::vector<std::string> allowed_sites;
  bool operator==(const BrowserConfig&) const = default;
};
VESK_JSON_RECORD(BrowserConfig, .module("vesk_ide_lib::config::app_config")
                                    .doc(" What agents may do in Vesk's browser.")
                                    .fields(VESK_FIELD(agent_access),
                                            VESK_FIELD(allowed_sites)
                                                .doc(" Sites agents may visit, each covering its "
                                                     "subdomains. Empty means any site.")))

struct UsageConfig {
  bool visible = true;
  std::vector<HarnessId> providers = {HarnessId::Claude, HarnessId::Codex};
  bool show_names = true;
  UsageDisplay display = UsageDisplay::Used;
  UsageLayout layout = UsageLayout::Compact;
  uint8_t warn_at = 75;
  uint8_t critical_at = 90;
  bool operator==(const UsageConfig&) const = default;
};
VESK_JSON_RECORD(
    UsageConfig,
    .module("vesk_ide_lib::config::app_config")
        .doc(" Plan limits in the footer: whether they show, which plans, how a share reads, and "
             "when a bar warns.")
        .fields(VESK_FIELD(visible).doc(" Off also stops Vesk from reading the limits at all."),
                VESK_FIELD(providers).doc(" The plans to show, in order."),
                VESK_FIELD(show_names)
                    .doc(" Whether each plan's name shows beside its mark. Off leaves the mark, "
                         "the bar and the number."),
                VESK_FIELD(display), VESK_FIELD(layout),
                VESK_FIELD(warn_at).doc(" From this share used, a bar warns. Between 1 and 99."),
                VESK_FIELD(critical_at)
                    .doc(" From this share used, a bar is nearly out. Between 2 and 100, and above "
                         "`warn_at`.")))

struct UpdatesConfig {
  bool check_automatically = true;
  bool operator==(const UpdatesConfig&) const = default;
};
VESK_JSON_RECORD(UpdatesConfig,
                 .module("vesk_ide_lib::config::app_config")
                     .doc(" How Vesk looks for new versions of itself.")
                     .fields(VESK_FIELD(check_automatically)
                                 .doc(" Look for a new version when Vesk starts and every few "
                                      "hours. Checking by hand always works.")))

struct ChatGptBotsConfig {
  bool enabled = false;
  bool operator==(const ChatGptBotsConfig&) const = default;
};
VESK_JSON_RECORD(ChatGptBotsConfig, .module("vesk_ide_lib::config::app_config")
                                        .doc(" Whether bots may use the ChatGPT plan the user "
                                             "signed in with. Off until the user turns it on.")
                                        .fields(VESK_FIELD(enabled)))

struct DeciderBotsConfig {
  bool enabled = false;
  bool operator==(const DeciderBotsConfig&) const = default;
};
VESK_JSON_RECORD(DeciderBotsConfig,
                 .module("vesk_ide_lib::config::app_config")
                     .doc(" Whether channels ask the Teb decision model who answers a message that "
                          "names nobody. Off until the\n"
                          " user turns it on and saves a key, which is kept outside this file.")
                     .fields(VESK_FIELD(enabled)))

struct MemoryBotsConfig {
  bool capture = true;
  bool operator==(const MemoryBotsConfig&) const = default;
};
VESK_JSON_RECORD(
    MemoryBotsConfig,
    .module("vesk_ide_lib::config::app_config")
        .doc(" Whether a bot's conversations are read, now and then, for facts worth remembering. "
             "It costs one\n"
             " short call to the bot's CLI per quiet conversation, so it can be turned off.")
        .fields(VESK_FIELD(capture)))

struct BotsConfig {
  ChatGptBotsConfig chatgpt;
  DeciderBotsConfig decider;
  MemoryBotsConfig memory;
  bool operator==(const BotsConfig&) const = default;
};
VESK_JSON_RECORD(BotsConfig,
                 .module("vesk_ide_lib::config::app_config")
                     .doc(" Bots Vesk runs itself. Each provider is switched on here; its login is "
                          "kept outside this file.")
                     .fields(VESK_FIELD(chatgpt), VESK_FIELD(decider), VESK_FIELD(memory)))

struct PerformanceConfig {
  bool enabled = false;
  bool operator==(const PerformanceConfig&) const = default;
};
VESK_JSON_RECORD(
    PerformanceConfig,
    .module("vesk_ide_lib::config::app_config")
        .doc(" Offers the local recorder in the app's footer. Off until the user enables it.")
        .fields(VESK_FIELD(enabled)))

struct AppConfig {
  TerminalConfig terminal;
  WorktreesConfig worktrees;
  AgentsConfig agents;
  GitConfig git;
  OrchestrationConfig orchestration;
  NotificationsConfig notifications;
  BrowserConfig browser;
  UsageConfig usage;
  UpdatesConfig updates;
  BotsConfig bots;
  PerformanceConfig performance;
  bool operator==(const AppConfig&) const = default;
};
VESK_JSON_RECORD(
    AppConfig,
    .module("vesk_ide_lib::config::app_config")
        .doc(
            " The effective settings: what `~/.vesk/config.json` says, with defaults for the rest.")
        .fields(VESK_FIELD(terminal), VESK_FIELD(worktrees), VESK_FIELD(agents), VESK_FIELD(git),
                VESK_FIELD(orchestration), VESK_FIELD(notifications), VESK_FIELD(browser),
                VESK_FIELD(usage), VESK_FIELD(updates), VESK_FIELD(bots), VESK_FIELD(performance)))
// Read and written in many units: the codec is compiled once, in app_config.cpp.
VESK_JSON_EXTERN_CODEC(AppConfig);

// One refused setting, addressed by its dotted key.
struct ConfigIssue {
  std::string key;
  std::string message;
  bool operator==(const ConfigIssue&) const = default;
};
VESK_JSON_RECORD(
    ConfigIssue,
    .module("vesk_ide_lib::config::app_config")
        .doc(" One thing wrong with the config, addressed by its dotted key (`terminal.fontSize`).")
        .fields(VESK_FIELD(key), VESK_FIELD(message)))

}  // namespace vesk::desktop::config

// The settings document is read whole from a parsed value, the file's content and the document a
// command sends alike: of a key given twice, the last value holds.
namespace vesk::core::json {
template <>
inline constexpr bool kReadAsParsedValue<desktop::config::AppConfig> = true;
}  // namespace vesk::core::json
