#include "core/agents/claude_settings_hooks.hpp"

#include <algorithm>
#include <array>

#include "core/agents/hook_command.hpp"
#include "core/agents/hook_ownership.hpp"
#include "core/agents/json_config_edits.hpp"
#include "core/text/trim.hpp"

namespace vesk::core::agents {

namespace {

struct ClaudeHookEvent {
  std::string_view event;
  std::optional<std::string_view> matcher;
  HarnessVersion minimum;
};

constexpr std::array<ClaudeHookEvent, 9> kClaudeEvents = {{
    {"SessionStart", std::nullopt, {1, 0, 62}},
    {"UserPromptSubmit", std::nullopt, {1, 0, 53}},
    {"PreToolUse", "*", {1, 0, 23}},
    {"PostToolUse", "*", {1, 0, 23}},
    {"PostToolUseFailure", "*", {2, 0, 56}},
    {"PermissionRequest", "*", {2, 0, 45}},
    {"Stop", std::nullopt, {1, 0, 31}},
    {"StopFailure", std::nullopt, {2, 1, 78}},
    {"SessionEnd", std::nullopt, {2, 1, 261}},
}};

// Every release accepts the events of this one.
constexpr HarnessVersion kBaseVersion{1, 0, 64};

std::vector<const ClaudeHookEvent*> expected_events(std::optional<HarnessVersion> version) {
  std::vector<const ClaudeHookEvent*> out;
  for (const auto& event_row : kClaudeEvents) {
    if (event_row.minimum <= version.value_or(kBaseVersion)) out.push_back(&event_row);
  }
  return out;
}

json::Value hook_group(const ClaudeHookEvent& event_row, const std::string& command) {
  json::Object handler{{"type", "command"}, {"command", command}};
  json::Object group;
  if (event_row.matcher) group.append_new("matcher", std::string(*event_row.matcher));
  group.append_new("hooks", json::Array{json::Value(std::move(handler))});
  return group;
}

bool contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

bool is_owned_handler(const json::Value& handler, const std::vector<std::string>& commands) {
  if (!handler.is_object()) return false;
  for (const char* member : {"command", "bash", "powershell"}) {
    const json::Value* v = handler.get(member);
    if (v != nullptr && v->is_string()) return contains(commands, v->as_string());
  }
  return false;
}

json::Value read_json_settings(const JsonHookFile& file) {
  const auto text = read_optional_config(file.settings_path);
  if (!text || core::text::trim(*text).empty()) return json::Object{};
  json::Value root;
  try {
    root = json::parse(*text);
  } catch (const json::Error&) {
    throw HookInstallError::unreadable_config(file.settings_path);
  }
  if (!root.is_object()) throw HookInstallError::unreadable_config(file.settings_path);
  if (const json::Value* hooks = root.get("hooks")) {
    if (!hooks->is_object()) throw HookInstallError::unreadable_config(file.settings_path);
    for (const auto& [event, groups] : hooks->as_object()) {
      if (!groups.is_array()) throw HookInstallError::unreadable_config(file.settings_path);
    }
  }
  return root;
}

void remove_owned_hooks(json::Object& settings, const std::vector<std::string>& commands) {
  json::Value* hooks_value = settings.find("hooks");
  if (hooks_value == nullptr || !hooks_value->is_object()) return;
  json::Object& hooks = hooks_value->as_object();
  bool dropped_any = false;
  std::vector<std::string> emptied;
  for (auto& [event, groups_value] : hooks) {
    if (!groups_value.is_array()) continue;
    json::Array& groups = groups_value.as_array();
    json::Array kept;
    bool dropped = false;
    for (auto& group : groups) {
      json::Value* handlers = group.is_object() ? group.as_object().find("hooks") : nullptr;
      if (handlers != nullptr && handlers->is_array()) {
        json::Array& list = handlers->as_array();
        const size_t before = list.size();
        std::erase_if(list, [&](const json::Value& h) { return is_owned_handler(h, commands); });
        if (list.size() != before) {
          dropped = true;
          if (list.empty()) continue;
        }
      } else if (is_owned_handler(group, commands)) {
        dropped = true;
        continue;
      }
      kept.push_back(std::move(group));
    }
    groups = std::move(kept);
    if (dropped) {
      dropped_any = true;
      if (groups.empty()) emptied.push_back(event);
    }
  }
  for (const auto& event : emptied) hooks.swap_remove(event);
  if (dropped_any && hooks.empty()) settings.swap_remove("hooks");
}

void add_hook_groups(json::Object& settings, const std::vector<std::string>& commands,
                     const std::string& relay_command,
                     const std::vector<const ClaudeHookEvent*>& events) {
  remove_owned_hooks(settings, commands);
  if (!settings.contains("hooks")) settings.append_new("hooks", json::Object{});
  json::Value& hooks = *settings.find("hooks");
  if (!hooks.is_object()) return;
  for (const ClaudeHookEvent* event_row : events) {
    const std::string name(event_row->event);
    if (!hooks.as_object().contains(name)) hooks.as_object().append_new(name, json::Array{});
    json::Value& groups = *hooks.as_object().find(name);
    if (groups.is_array()) groups.as_array().push_back(hook_group(*event_row, relay_command));
  }
}

void set_cli_permission_rule(json::Object& settings, const std::optional<std::string>& rule,
                             const std::vector<std::string>& rules) {
  if (!settings.contains("permissions")) settings.append_new("permissions", json::Object{});
  json::Value& permissions = *settings.find("permissions");
  if (!permissions.is_object()) return;
  json::Object& perms = permissions.as_object();
  if (!perms.contains("allow")) perms.append_new("allow", json::Array{});
  json::Value& allow = *perms.find("allow");
  if (!allow.is_array()) return;
  std::erase_if(allow.as_array(), [&](const json::Value& v) {
    return v.is_string() && contains(rules, v.as_string());
  });
  if (rule) {
    allow.as_array().emplace_back(*rule);
  } else if (allow.as_array().empty()) {
    perms.swap_remove("allow");
  }
  if (perms.empty()) settings.swap_remove("permissions");
}

std::vector<std::string> event_names(const std::vector<const ClaudeHookEvent*>& events) {
  std::vector<std::string> out;
  for (const auto* event_row : events) out.emplace_back(event_row->event);
  return out;
}

}  // namespace

JsonHookFile claude_hook_file(const std::filesystem::path& claude_config_dir,
                              const std::filesystem::path& ownership_path,
                              const std::optional<std::filesystem::path>& executable) {
  JsonHookFile file{claude_config_dir / "settings.json", ownership_path, std::nullopt, std::nullopt};
  if (executable) {
    file.relay_command = relay_hook_command(*executable, "claude");
    file.permission_rule = "Bash(" + path_text(*executable) + " --cli *)";
  }
  return file;
}

std::vector<std::string_view> claude_events_for_version(std::optional<HarnessVersion> version) {
  std::vector<std::string_view> out;
  for (const auto* event_row : expected_events(version)) out.push_back(event_row->event);
  return out;
}

HookInstallStatus json_hook_file_status(const JsonHookFile& file, std::optional<HarnessVersion> version) {
  const auto events = expected_events(version);
  HookInstallStatus status;
  status.config_path = path_text(file.settings_path);
  status.events = event_names(events);
  json::Value settings;
  try {
    settings = read_json_settings(file);
  } catch (const HookInstallError& e) {
    status.state = HookInstallState::Error;
    status.detail = e.what();
    return status;
  }
  if (!file.relay_command) {
    status.state = HookInstallState::Error;
    status.detail = HookInstallError::missing_executable().what();
    return status;
  }
  std::vector<std::string> missing;
  const json::Value* hooks = settings.get("hooks");
  for (const auto* event_row : events) {
    const json::Value* groups = hooks != nullptr ? hooks->get(event_row->event) : nullptr;
    const json::Value wanted = hook_group(*event_row, *file.relay_command);
    const bool present = groups != nullptr && groups->is_array() &&
                         std::any_of(groups->as_array().begin(), groups->as_array().end(),
                                     [&](const json::Value& g) { return g == wanted; });
    if (!present) missing.emplace_back(event_row->event);
  }
  if (missing.empty()) {
    status.state = HookInstallState::Installed;
  } else if (missing.size() == events.size()) {
    status.state = HookInstallState::NotInstalled;
  } else {
    status.state = HookInstallState::Partial;
  }
  std::vector<std::string> sentences;
  if (!version) {
    sentences.emplace_back(
        "Could not read the Claude version, so only the events every release accepts are used.");
  }
  if (status.state == HookInstallState::Partial) {
    std::string line = "Missing hooks for: ";
    for (size_t i = 0; i < missing.size(); ++i) line += (i ? ", " : "") + missing[i];
    sentences.push_back(line);
  }
  status.detail = join_detail(sentences);
  return status;
}

HookInstallStatus install_json_hook_file(const JsonHookFile& file, std::optional<HarnessVersion> version) {
  if (!file.relay_command) throw HookInstallError::missing_executable();
  const Owned owned =
      owned_entries_for(file.ownership_path, file.settings_path, file.relay_command, file.permission_rule);
  json::Value settings = read_json_settings(file);
  add_hook_groups(settings.as_object(), owned.commands, *file.relay_command, expected_events(version));
  set_cli_permission_rule(settings.as_object(), file.permission_rule, owned.rules);
  write_config(file.settings_path, pretty_config_text(settings));
  Owned written{{*file.relay_command}, {}};
  if (file.permission_rule) written.rules.push_back(*file.permission_rule);
  record_hook_ownership(file.ownership_path, file.settings_path, written);
  return json_hook_file_status(file, version);
}

HookInstallStatus remove_json_hook_file(const JsonHookFile& file, std::optional<HarnessVersion> version) {
  const Owned owned =
      owned_entries_for(file.ownership_path, file.settings_path, file.relay_command, file.permission_rule);
  const json::Value settings = read_json_settings(file);
  json::Value changed = settings;
  remove_owned_hooks(changed.as_object(), owned.commands);
  set_cli_permission_rule(changed.as_object(), std::nullopt, owned.rules);
  if (changed != settings) write_config(file.settings_path, pretty_config_text(changed));
  record_hook_ownership(file.ownership_path, file.settings_path, Owned{});
  return json_hook_file_status(file, version);
}

}  // namespace vesk::core::agents
