// Settings validation: one table of the 37 settings read in two directions.
//
// `validate_config` turns whatever the settings file holds into complete effective settings plus
// the issues found; it never fails, a refused or missing setting keeps its default.
// `check_typed_config` normalises a whole `AppConfig` that is about to be saved and lists what is
// wrong with it. Both are stateless and safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "desktop/config/app_config.hpp"
#include "desktop/config/settings_table.hpp"

namespace vesk::desktop::config {
namespace json = vesk::core::json;

struct ValidatedConfig {
  AppConfig config;
  std::vector<ConfigIssue> issues;
};

// The effective settings of a parsed settings file, and its issues in table order.
ValidatedConfig validate_config(const json::Value& file, const std::filesystem::path& home);

struct CheckedConfig {
  json::Value normalized;  // the JSON form of the settings with text trimmed and lists cleaned
  std::vector<ConfigIssue> issues;
};

// Normalises and tests settings that are about to be saved. Throws json::Error when the settings
// cannot be written as JSON.
CheckedConfig check_typed_config(const AppConfig& config, const std::filesystem::path& home);

// The JSON form of the default settings.
json::Value defaults_json();

// The value to test and store: texts trimmed (blank becomes null), repeated plans dropped, site
// names trimmed and blank ones dropped.
json::Value normalize_setting(const SettingRule& rule, json::Value value);
// Nothing when the value is accepted, else the refusal message. Null is always accepted.
std::optional<std::string> check_setting(const SettingRule& rule, const json::Value& value,
                                         const std::filesystem::path& home);
// One agent's launch arguments: null, or one line of at most 500 characters once trimmed.
std::optional<std::string> check_launch_arguments_value(const json::Value& value);
// The issue of the rule that `usage.warnAt` must stay below `usage.criticalAt`.
std::optional<ConfigIssue> check_usage_thresholds(const json::Value& settings);

// The value at a dotted key, or null when some part of the path is missing or no object.
const json::Value* find_setting(const json::Value& settings, std::string_view dotted_key);
json::Value* find_setting(json::Value& settings, std::string_view dotted_key);
// Replaces the value at a dotted key; writes nothing when the place does not exist.
void set_setting_value(json::Value& settings, std::string_view dotted_key, json::Value value);
// The parts of a dotted key.
std::vector<std::string_view> key_parts(std::string_view dotted_key);

// "~" alone is `home`; "~/rest" and "~\rest" are `home` joined with rest; anything else as written.
std::filesystem::path expand_home(std::string_view text, const std::filesystem::path& home);

}  // namespace vesk::desktop::config
