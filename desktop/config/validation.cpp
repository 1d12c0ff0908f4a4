#include "desktop/config/validation.hpp"

#include <set>
#include <unordered_set>

#include "core/agents/harness.hpp"
#include "core/files/text.hpp"
#include "core/text/trim.hpp"

namespace vesk::desktop::config {
namespace {

using core::agents::harness_key;
using core::agents::parse_harness_id;
using core::files::has_control_character;
using core::files::scalar_count;

constexpr size_t kMaxSites = 50;
constexpr size_t kMaxSiteName = 253;
constexpr size_t kMaxInstructions = 4000;
constexpr size_t kMaxLaunchArguments = 500;

std::string range_message(uint64_t min, uint64_t max) {
  return "must be a whole number between " + std::to_string(min) + " and " + std::to_string(max);
}
std::string length_message(size_t limit) {
  return "must be at most " + std::to_string(limit) + " characters";
}

std::optional<std::string> check_text(const SettingRule& rule, const std::string& text,
                                      const std::filesystem::path& home) {
  bool refused = false;
  switch (rule.text) {
    case TextRule::FontList:
      refused = has_control_character(text) || text.find_first_of(";{}") != std::string::npos;
      break;
    case TextRule::SingleLine:
      refused = has_control_character(text);
      break;
    case TextRule::AbsoluteFolder:
      refused = core::files::has_nul(text) || !expand_home(text, home).is_absolute();
      break;
    case TextRule::PlainText:
      if (has_control_character(text, U"\n")) {
        refused = true;
      } else if (scalar_count(text) > kMaxInstructions) {
        return length_message(kMaxInstructions);
      }
      break;
  }
  if (refused) return std::string(rule.message);
  return std::nullopt;
}

bool is_site_name(std::string_view site) {
  std::string_view name = site.starts_with("*.") ? site.substr(2) : site;
  if (name.empty() || name.size() > kMaxSiteName) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.';
    if (!ok) return false;
  }
  const auto edge = [](char c) { return c == '-' || c == '.'; };
  return !edge(name.front()) && !edge(name.back());
}

std::optional<std::string> check_sites(const json::Value& value) {
  const std::string list_message = "must be a list of site names";
  if (!value.is_array()) return list_message;
  for (const json::Value& site : value.as_array()) {
    if (!site.is_string()) return list_message;
  }
  if (value.as_array().size() > kMaxSites)
    return "must list at most " + std::to_string(kMaxSites) + " sites";
  for (const json::Value& site : value.as_array()) {
    if (!is_site_name(site.as_string())) {
      return site.as_string() + " is not a site name; use names like example.com";
    }
  }
  return std::nullopt;
}

bool is_usage_plan(const json::Value& value) {
  try {
    const HarnessId id = json::from_value<HarnessId>(value);
    return id == HarnessId::Claude || id == HarnessId::Codex;
  } catch (const json::Error&) {
    return false;
  }
}

std::string join_parts(const std::vector<std::string_view>& parts, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out += '.';
    out += parts[i];
  }
  return out;
}

std::optional<uint64_t> whole_number(const json::Value* value) {
  if (value == nullptr || value->kind() != json::Value::Kind::U64) return std::nullopt;
  return value->as_u64();
}

// Merges one file member of the launch arguments into the merged settings, or reports it.
void merge_launch_arguments(const json::Value& given, json::Value& merged,
                            std::vector<ConfigIssue>& issues) {
  if (!given.is_object()) {
    issues.push_back(
        {std::string(kLaunchArgumentsKey), "must be an object, with an agent name for each entry"});
    return;
  }
  json::Value* target = find_setting(merged, kLaunchArgumentsKey);
  for (const auto& [name, member] : given.as_object()) {
    const std::optional<HarnessId> id = parse_harness_id(name);
    if (!id) continue;
    if (std::optional<std::string> message = check_launch_arguments_value(member)) {
      issues.push_back({std::string(kLaunchArgumentsKey) + "." + name, std::move(*message)});
      continue;
    }
    if (member.is_string() && target != nullptr && target->is_object()) {
      target->as_object().set(std::string(harness_key(*id)),
                              json::Value(core::text::trim(member.as_string())));
    }
  }
}

}  // namespace

std::vector<std::string_view> key_parts(std::string_view dotted_key) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t dot = dotted_key.find('.', start);
    parts.push_back(dotted_key.substr(
        start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

const json::Value* find_setting(const json::Value& settings, std::string_view dotted_key) {
  const json::Value* current = &settings;
  for (std::string_view part : key_parts(dotted_key)) {
    if (!current->is_object()) return nullptr;
    current = current->as_object().find(part);
    if (current == nullptr) return nullptr;
  }
  return current;
}

json::Value* find_setting(json::Value& settings, std::string_view dotted_key) {
  return const_cast<json::Value*>(
      find_setting(static_cast<const json::Value&>(settings), dotted_key));
}

void set_setting_value(json::Value& settings, std::string_view dotted_key, json::Value value) {
  if (json::Value* place = find_setting(settings, dotted_key)) *place = std::move(value);
}

std::filesystem::path expand_home(std::string_view text, const std::filesystem::path& home) {
  if (text == "~") return home;
  if (text.starts_with("~/") || text.starts_with("~\\"))
    return home / std::filesystem::path(text.substr(2));
  return std::filesystem::path(text);
}

json::Value defaults_json() {
  return json::to_value(AppConfig{});
}

json::Value normalize_setting(const SettingRule& rule, json::Value value) {
  switch (rule.kind) {
    case SettingKind::Text:
      if (value.is_string()) {
        const std::string_view trimmed = core::text::trim(value.as_string());
        return trimmed.empty() ? json::Value() : json::Value(trimmed);
      }
      return value;
    case SettingKind::PlanList:
      if (value.is_array()) {
        // Equal values write the same text, so one look-up per element finds a repeat: a long
        // list in the file costs its length, not its square.
        json::Array unique;
        std::unordered_set<std::string> seen;
        for (json::Value& plan : value.as_array()) {
          if (seen.insert(json::to_string(plan)).second) unique.push_back(std::move(plan));
        }
        return json::Value(std::move(unique));
      }
      return value;
    case SettingKind::SiteList:
      if (value.is_array()) {
        json::Array sites;
        for (json::Value& site : value.as_array()) {
          if (!site.is_string()) {
            sites.push_back(std::move(site));
            continue;
          }
          const std::string_view trimmed = core::text::trim(site.as_string());
          if (!trimmed.empty()) sites.emplace_back(trimmed);
        }
        return json::Value(std::move(sites));
      }
      return value;
    default:
      return value;
  }
}

std::optional<std::string> check_setting(const SettingRule& rule, const json::Value& value,
                                         const std::filesystem::path& home) {
  if (value.is_null()) return std::nullopt;
  switch (rule.kind) {
    case SettingKind::Text:
      if (!value.is_string()) return "must be text";
      return check_text(rule, value.as_string(), home);
    case SettingKind::Flag:
      if (!value.is_bool()) return std::string(rule.message);
      return std::nullopt;
    case SettingKind::WholeNumber: {
      const std::optional<uint64_t> n = whole_number(&value);
      if (!n || *n < rule.min || *n > rule.max) return range_message(rule.min, rule.max);
      return std::nullopt;
    }
    case SettingKind::Choice:
      if (!rule.reads(value)) return std::string(rule.message);
      return std::nullopt;
    case SettingKind::PlanList:
      if (!value.is_array()) return std::string(rule.message);
      for (const json::Value& plan : value.as_array()) {
        if (!is_usage_plan(plan)) return std::string(rule.message);
      }
      return std::nullopt;
    case SettingKind::SiteList:
      return check_sites(value);
    case SettingKind::LaunchArguments:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> check_launch_arguments_value(const json::Value& value) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_string()) return "must be text";
  const std::string_view trimmed = core::text::trim(value.as_string());
  if (has_control_character(trimmed)) return "must be one line of arguments";
  if (scalar_count(trimmed) > kMaxLaunchArguments) return length_message(kMaxLaunchArguments);
  return std::nullopt;
}

std::optional<ConfigIssue> check_usage_thresholds(const json::Value& settings) {
  const std::optional<uint64_t> warn = whole_number(find_setting(settings, "usage.warnAt"));
  const std::optional<uint64_t> critical = whole_number(find_setting(settings, "usage.criticalAt"));
  if (!warn || !critical) return std::nullopt;
  if (*warn < 1 || *warn > 99 || *critical < 2 || *critical > 100) return std::nullopt;
  if (*warn < *critical) return std::nullopt;
  return ConfigIssue{std::string(kThresholdsKey),
                     "getting close must be lower than almost used up"};
}

ValidatedConfig validate_config(const json::Value& file, const std::filesystem::path& home) {
  if (!file.is_object()) return {AppConfig{}, {{"", "the top level must be a JSON object"}}};
  json::Value merged;
  try {
    merged = defaults_json();
  } catch (const json::Error&) {
    return {AppConfig{}, {{"", "could not read the defaults"}}};
  }

  std::vector<ConfigIssue> issues;
  std::set<std::string> reported_prefixes;
  for (const SettingRule& rule : settings_table()) {
    const std::vector<std::string_view> parts = key_parts(rule.key);
    const json::Value* value = &file;
    for (size_t i = 0; value != nullptr && i < parts.size(); ++i) {
      value = value->as_object().find(parts[i]);
      if (value != nullptr && i + 1 < parts.size() && !value->is_object()) {
        std::string prefix = join_parts(parts, i + 1);
        if (reported_prefixes.insert(prefix).second)
          issues.push_back({std::move(prefix), "must be an object"});
        value = nullptr;
      }
    }
    if (value == nullptr) continue;

    if (rule.kind == SettingKind::LaunchArguments) {
      merge_launch_arguments(*value, merged, issues);
      continue;
    }
    json::Value normalized = normalize_setting(rule, *value);
    if (std::optional<std::string> message = check_setting(rule, normalized, home)) {
      issues.push_back({std::string(rule.key), std::move(*message)});
      continue;
    }
    if (!normalized.is_null()) set_setting_value(merged, rule.key, std::move(normalized));
  }

  if (std::optional<ConfigIssue> issue = check_usage_thresholds(merged)) {
    set_setting_value(merged, "usage.warnAt", json::Value(75));
    set_setting_value(merged, "usage.criticalAt", json::Value(90));
    issues.push_back(std::move(*issue));
  }

  try {
    return {json::from_value<AppConfig>(merged), std::move(issues)};
  } catch (const json::Error& e) {
    issues.push_back({"", std::string("could not read the config: ") + e.message()});
    return {AppConfig{}, std::move(issues)};
  }
}

CheckedConfig check_typed_config(const AppConfig& config, const std::filesystem::path& home) {
  CheckedConfig checked{json::to_value(config), {}};
  for (const SettingRule& rule : settings_table()) {
    if (rule.kind == SettingKind::LaunchArguments) continue;
    json::Value* place = find_setting(checked.normalized, rule.key);
    if (place == nullptr) continue;
    *place = normalize_setting(rule, std::move(*place));
    if (std::optional<std::string> message = check_setting(rule, *place, home)) {
      checked.issues.push_back({std::string(rule.key), std::move(*message)});
    }
  }
  if (json::Value* launch = find_setting(checked.normalized, kLaunchArgumentsKey);
      launch && launch->is_object()) {
    for (auto& [name, member] : launch->as_object()) {
      if (member.is_string()) member = json::Value(core::text::trim(member.as_string()));
      if (std::optional<std::string> message = check_launch_arguments_value(member)) {
        checked.issues.push_back(
            {std::string(kLaunchArgumentsKey) + "." + name, std::move(*message)});
      }
    }
  }
  if (std::optional<ConfigIssue> issue = check_usage_thresholds(checked.normalized)) {
    checked.issues.push_back(std::move(*issue));
  }
  return checked;
}

}  // namespace vesk::desktop::config
