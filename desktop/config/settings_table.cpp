#include "desktop/config/settings_table.hpp"

#include <array>

#include "desktop/config/app_config.hpp"

namespace vesk::desktop::config {
namespace {

template <class E>
bool reads_as(const json::Value& value) {
  try {
    json::from_value<E>(value);
    return true;
  } catch (const json::Error&) {
    return false;
  }
}

constexpr std::string_view kFlag = "must be true or false";
constexpr std::string_view kScheme = "must be one of the colour schemes the settings offer";

constexpr SettingRule text(std::string_view key, TextRule rule, std::string_view message) {
  return {.key = key, .kind = SettingKind::Text, .message = message, .text = rule};
}
constexpr SettingRule flag(std::string_view key) {
  return {.key = key, .kind = SettingKind::Flag, .message = kFlag};
}
constexpr SettingRule number(std::string_view key, uint64_t min, uint64_t max) {
  return {.key = key, .kind = SettingKind::WholeNumber, .min = min, .max = max};
}
constexpr SettingRule choice(std::string_view key, bool (*reads)(const json::Value&),
                             std::string_view message) {
  return {.key = key, .kind = SettingKind::Choice, .message = message, .reads = reads};
}

const std::array<SettingRule, 37> kTable = {{
    text("terminal.fontFamily", TextRule::FontList,
         "use a comma-separated list of font names, like in CSS"),
    text("terminal.shell", TextRule::SingleLine, "must be a single program path or name"),
    number("terminal.fontSize", 8, 32),
    number("terminal.scrollback", 0, 100000),
    flag("terminal.copyOnSelect"),
    flag("terminal.ptyDaemon"),
    choice("terminal.bell", reads_as<BellStyle>, "must be none or visual"),
    flag("terminal.macOptionIsMeta"),
    flag("terminal.closeOnExit"),
    flag("terminal.confirmClose"),
    choice("terminal.colorScheme", reads_as<ColorScheme>, kScheme),
    choice("terminal.textColorScheme", reads_as<ColorScheme>, kScheme),
    text("worktrees.directory", TextRule::AbsoluteFolder,
         "must be an absolute path, or start with ~"),
    choice("agents.launchMode", reads_as<LaunchMode>, "must be manual or yolo"),
    {.key = kLaunchArgumentsKey, .kind = SettingKind::LaunchArguments},
    flag("notifications.onDone"),
    flag("notifications.onNeedsYou"),
    flag("notifications.onUpdate"),
    flag("updates.checkAutomatically"),
    flag("bots.chatgpt.enabled"),
    flag("bots.decider.enabled"),
    flag("bots.memory.capture"),
    flag("performance.enabled"),
    choice("browser.agentAccess", reads_as<AgentBrowserAccess>, "must be off, readOnly or full"),
    {.key = "browser.allowedSites", .kind = SettingKind::SiteList},
    flag("usage.visible"),
    {.key = "usage.providers",
     .kind = SettingKind::PlanList,
     .message = "must list plan names such as claude and codex"},
    flag("usage.showNames"),
    choice("usage.display", reads_as<UsageDisplay>, "must be used or remaining"),
    choice("usage.layout", reads_as<UsageLayout>, "must be compact or detailed"),
    number("usage.warnAt", 1, 99),
    number("usage.criticalAt", 2, 100),
    choice("git.commitMessageAgent", reads_as<CommitMessageAgent>,
           "must be auto, claude, codex or opencode"),
    choice("git.commitMessageStyle", reads_as<CommitMessageStyle>,
           "must be conventional, plain or custom"),
    text("git.commitMessageInstructions", TextRule::PlainText,
         "must be plain text; line breaks are allowed"),
    flag("orchestration.enabled"),
    flag("orchestration.releaseFinishedWorkers"),
}};

}  // namespace

std::span<const SettingRule> settings_table() {
  return kTable;
}

}  // namespace vesk::desktop::config
