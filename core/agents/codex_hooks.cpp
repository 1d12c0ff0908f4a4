#include "core/agents/codex_hooks.hpp"

#include <openssl/evp.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <map>
#include <utility>

#include "core/agents/codex_config_toml.hpp"
#include "core/agents/hook_command.hpp"
#include "core/agents/hook_ownership.hpp"
#include "core/agents/json_config_edits.hpp"
#include "core/files/files_error.hpp"
#include "core/json/json.hpp"
#include "core/text/trim.hpp"

namespace vesk::core::agents {

namespace {

struct CodexEvent {
  const char* hook_key;
  const char* event_name;
};

constexpr std::array<CodexEvent, 8> kCodexEvents = {{
    {"SessionStart", "session_start"},
    {"SessionEnd", "session_end"},
    {"UserPromptSubmit", "user_prompt_submit"},
    {"PreToolUse", "pre_tool_use"},
    {"PostToolUse", "post_tool_use"},
    {"PermissionRequest", "permission_request"},
    {"Stop", "stop"},
    {"Interrupt", "interrupt"},
}};

bool trust_needed(std::optional<HarnessVersion> version) {
  return !version || version->major > 0 || version->minor >= 129;
}

std::vector<std::string> hook_keys() {
  std::vector<std::string> out;
  for (const auto& e : kCodexEvents) out.emplace_back(e.hook_key);
  return out;
}

json::Value read_codex_hooks_json(const CodexHookTarget& target) {
  const auto text = read_optional_config(target.hooks_json());
  if (!text || core::text::trim(*text).empty()) {
    return json::Object{{"hooks", json::Object{}}};
  }
  json::Value root;
  try {
    root = json::parse(*text);
  } catch (const json::Error&) {
    throw HookInstallError::unreadable_config(target.hooks_json());
  }
  if (!root.is_object()) throw HookInstallError::unreadable_config(target.hooks_json());
  const json::Value* hooks = root.get("hooks");
  if (hooks != nullptr && !hooks->is_object()) throw HookInstallError::unreadable_config(target.hooks_json());
  return root;
}

CodexConfigToml read_codex_config_toml(const CodexHookTarget& target) {
  const auto text = read_optional_config(target.config_toml());
  try {
    return CodexConfigToml(text.value_or(""));
  } catch (const TomlSyntaxError&) {
    throw HookInstallError::unreadable_config(target.config_toml());
  }
}

std::optional<std::string> handler_command(const json::Value& handler) {
  const json::Value* command = handler.get("command");
  if (command == nullptr || !command->is_string()) return std::nullopt;
  return command->as_string();
}

bool is_owned(const json::Value& handler, const std::vector<std::string>& commands) {
  const auto command = handler_command(handler);
  return command && std::find(commands.begin(), commands.end(), *command) != commands.end();
}

// Where a handler went: removed (none), or its new (group, handler) position.
using Moves = std::map<std::pair<size_t, size_t>, std::optional<std::pair<size_t, size_t>>>;

// Brings the trust entries of one event in line with the handlers' new positions.
void move_codex_trust_state(CodexConfigToml& config, const std::string& hooks_path,
                            const std::string& event, const Moves& moves) {
  std::vector<std::pair<std::string, std::string>> renames;
  std::vector<std::string> deletions;
  for (const std::string& key : config.trust_entry_keys()) {
    const auto trust = parse_trust_key(key);
    if (!trust || trust->event != event || trust->path != hooks_path) continue;
    const auto note = moves.find({trust->group, trust->handler});
    if (note == moves.end()) continue;
    if (!note->second) {
      deletions.push_back(key);
    } else if (*note->second != note->first) {
      TrustKey moved = *trust;
      moved.group = note->second->first;
      moved.handler = note->second->second;
      renames.emplace_back(key, trust_key_text(moved));
    }
  }
  for (const auto& key : deletions) config.delete_trust_entry(key);
  // Out of the way first, so that moves cannot overwrite each other; an entry left at a target
  // place by nobody's note is replaced.
  std::vector<std::pair<std::string, std::string>> parked;
  for (size_t i = 0; i < renames.size(); ++i) {
    const std::string temp = renames[i].first + ":moving:" + std::to_string(i);
    config.rename_trust_entry(renames[i].first, temp);
    parked.emplace_back(temp, renames[i].second);
  }
  const auto existing = config.trust_entry_keys();
  for (const auto& [temp, target] : parked) {
    if (std::find(existing.begin(), existing.end(), target) != existing.end()) {
      config.delete_trust_entry(target);
    }
    config.rename_trust_entry(temp, target);
  }
}

// Removes the program's handlers from every event and moves the trust entries along.
bool remove_owned_codex_handlers(json::Value& root, CodexConfigToml& config,
                                 const std::string& hooks_path, const std::vector<std::string>& commands) {
  json::Value* hooks = root.is_object() ? root.as_object().find("hooks") : nullptr;
  if (hooks == nullptr || !hooks->is_object()) return false;
  bool changed = false;
  for (const auto& event : kCodexEvents) {
    json::Value* groups_value = hooks->as_object().find(event.hook_key);
    if (groups_value == nullptr || !groups_value->is_array()) continue;
    json::Array& groups = groups_value->as_array();
    bool any_owned = false;
    for (const auto& group : groups) {
      const json::Value* handlers = group.get("hooks");
      if (handlers == nullptr || !handlers->is_array()) continue;
      for (const auto& h : handlers->as_array()) any_owned = any_owned || is_owned(h, commands);
    }
    if (!any_owned) continue;
    Moves moves;
    json::Array rebuilt;
    for (size_t g = 0; g < groups.size(); ++g) {
      json::Value group = std::move(groups[g]);
      const json::Value* handlers = group.get("hooks");
      if (handlers != nullptr && handlers->is_array()) {
        json::Array kept;
        const json::Array& list = handlers->as_array();
        for (size_t h = 0; h < list.size(); ++h) {
          if (is_owned(list[h], commands)) {
            moves[{g, h}] = std::nullopt;
          } else {
            moves[{g, h}] = std::pair{rebuilt.size(), kept.size()};
            kept.push_back(list[h]);
          }
        }
        if (!list.empty() && kept.empty()) continue;
        group.as_object().set("hooks", std::move(kept));
      } else if (group.is_object()) {
        group.as_object().set("hooks", json::Array{});
      }
      rebuilt.push_back(std::move(group));
    }
    groups = std::move(rebuilt);
    move_codex_trust_state(config, hooks_path, event.event_name, moves);
    changed = true;
  }
  return changed;
}

void write_both(const CodexHookTarget& target, const CodexConfigToml& config,
                const std::string& original_toml, const json::Value& root) {
  if (!config.only_program_keys_differ(original_toml, path_text(target.hooks_json()))) {
    throw HookInstallError::unreadable_config(target.config_toml());
  }
  write_config(target.config_toml(), config.text());
  write_config(target.hooks_json(), pretty_config_text(root));
}

}  // namespace

CodexHookTarget codex_hook_target(const std::filesystem::path& codex_home,
                                  const std::filesystem::path& ownership_path,
                                  const std::optional<std::filesystem::path>& executable) {
  CodexHookTarget target{codex_home, ownership_path, std::nullopt};
  if (executable) target.hook_command = relay_hook_command(*executable, "codex");
  return target;
}

std::string codex_trusted_hash(std::string_view event_name, const json::Value& handler) {
  std::optional<uint64_t> v;
  if (const json::Value* t = handler.get("timeout"); t != nullptr && t->kind() == json::Value::Kind::U64) {
    v = t->as_u64();
  }
  uint64_t timeout = 0;
  if (event_name == "interrupt") {
    timeout = std::min<uint64_t>(std::max<uint64_t>(v.value_or(1), 1), 3);
  } else if (event_name == "session_end") {
    timeout = std::max<uint64_t>(v.value_or(1), 1);
  } else {
    timeout = v ? std::max<uint64_t>(*v, 1) : 600;
  }
  const std::string command = handler_command(handler).value_or("");
  json::Object hashed;
  hashed.append_new("event_name", std::string(event_name));
  hashed.append_new("hooks", json::Array{json::Object{{"async", false},
                                                      {"command", command},
                                                      {"timeout", timeout},
                                                      {"type", "command"}}});
  const std::string text = json::to_string(json::Value(std::move(hashed)));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  std::string out = "sha256:";
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xF];
  }
  return out;
}

HookInstallStatus codex_hooks_status(const CodexHookTarget& target, std::optional<HarnessVersion> version) {
  HookInstallStatus status;
  status.config_path = path_text(target.config_toml());
  status.events = hook_keys();
  json::Value root;
  std::optional<CodexConfigToml> config;
  try {
    root = read_codex_hooks_json(target);
    config.emplace(read_codex_config_toml(target));
  } catch (const HookInstallError& e) {
    status.state = HookInstallState::Error;
    status.detail = e.what();
    return status;
  }
  if (!target.hook_command) {
    status.state = HookInstallState::Error;
    status.detail = HookInstallError::missing_executable().what();
    return status;
  }
  const std::string hooks_path = path_text(target.hooks_json());
  std::vector<std::string> missing;
  const json::Value* hooks = root.get("hooks");
  for (const auto& event : kCodexEvents) {
    bool present = false;
    const json::Value* groups = hooks != nullptr ? hooks->get(event.hook_key) : nullptr;
    bool found = false;
    if (groups != nullptr && groups->is_array()) {
      for (size_t g = 0; g < groups->as_array().size() && !found; ++g) {
        const json::Value* handlers = groups->as_array()[g].get("hooks");
        if (handlers == nullptr || !handlers->is_array()) continue;
        for (size_t h = 0; h < handlers->as_array().size(); ++h) {
          const json::Value& handler = handlers->as_array()[h];
          if (handler_command(handler) != target.hook_command) continue;
          found = true;
          present = !trust_needed(version) ||
                    config->trusted_hash(trust_key_text({hooks_path, event.event_name, g, h})) ==
                        codex_trusted_hash(event.event_name, handler);
          break;
        }
      }
    }
    if (!present) missing.emplace_back(event.hook_key);
  }
  const bool on = config->hooks_on();
  if (missing.size() == kCodexEvents.size()) {
    status.state = HookInstallState::NotInstalled;
  } else if (missing.empty() && on) {
    status.state = HookInstallState::Installed;
  } else {
    status.state = HookInstallState::Partial;
  }
  std::vector<std::string> sentences;
  if (!version) {
    sentences.emplace_back(
        "Could not read the Codex version, so the hooks are trusted as the newest Codex expects.");
  }
  if (!missing.empty()) {
    std::string line = "Missing hooks for: ";
    for (size_t i = 0; i < missing.size(); ++i) line += (i ? ", " : "") + missing[i];
    sentences.push_back(line);
  }
  if (!on && missing.size() != kCodexEvents.size()) {
    sentences.emplace_back("Codex hooks are turned off in config.toml.");
  }
  status.detail = join_detail(sentences);
  return status;
}

HookInstallStatus codex_hooks_file(const CodexHookTarget& target, std::optional<HarnessVersion> version) {
  if (!target.hook_command) throw HookInstallError::missing_executable();
  const Owned owned = owned_entries_for(target.ownership_path, target.hooks_json(), target.hook_command, std::nullopt);
  json::Value root = read_codex_hooks_json(target);
  CodexConfigToml config = read_codex_config_toml(target);
  const std::string original_toml = config.text();
  const std::string hooks_path = path_text(target.hooks_json());
  remove_owned_codex_handlers(root, config, hooks_path, owned.commands);

  json::Object& top = root.as_object();
  if (!top.contains("hooks")) top.append_new("hooks", json::Object{});
  json::Object& hooks = top.find("hooks")->as_object();
  std::vector<std::pair<std::string, std::string>> trust;
  for (const auto& event : kCodexEvents) {
    if (!hooks.contains(event.hook_key)) hooks.append_new(event.hook_key, json::Array{});
    json::Value& groups = *hooks.find(event.hook_key);
    if (!groups.is_array()) throw HookInstallError::unreadable_config(target.hooks_json());
    json::Object handler;
    handler.append_new("type", "command");
    handler.append_new("command", *target.hook_command);
    handler.append_new("timeout", 3);
    const json::Value handler_value(std::move(handler));
    if (trust_needed(version)) {
      trust.emplace_back(trust_key_text({hooks_path, event.event_name, groups.as_array().size(), 0}),
                         codex_trusted_hash(event.event_name, handler_value));
    }
    groups.as_array().push_back(json::Object{{"hooks", json::Array{handler_value}}});
  }
  // Hooks are switched on first so that a new [features] table comes before the trust tables,
  // which a reinstall then puts back in the same place.
  config.switch_hooks_on();
  for (const auto& [key, hash] : trust) config.set_trusted_hash(key, hash);
  write_both(target, config, original_toml, root);
  record_hook_ownership(target.ownership_path, target.hooks_json(), Owned{{*target.hook_command}, {}});
  return codex_hooks_status(target, version);
}

HookInstallStatus remove_codex_hooks(const CodexHookTarget& target, std::optional<HarnessVersion> version) {
  const Owned owned = owned_entries_for(target.ownership_path, target.hooks_json(), target.hook_command, std::nullopt);
  json::Value root = read_codex_hooks_json(target);
  CodexConfigToml config = read_codex_config_toml(target);
  const std::string original_toml = config.text();
  if (remove_owned_codex_handlers(root, config, path_text(target.hooks_json()), owned.commands)) {
    write_both(target, config, original_toml, root);
  }
  record_hook_ownership(target.ownership_path, target.hooks_json(), Owned{});
  return codex_hooks_status(target, version);
}

void write_codex_cli_rule(const std::filesystem::path& codex_home,
                          const std::optional<std::filesystem::path>& executable) {
  const std::filesystem::path rules = codex_home / "rules" / "vesk-cli.rules";
  if (!executable) {
    if (::unlink(rules.c_str()) != 0 && errno != ENOENT) {
      throw HookInstallError::update_failed(rules, files::os_error_text(errno));
    }
    return;
  }
  const std::string text = "# Written by Vesk: lets the agent run Vesk's CLI without asking.\n"
                           "prefix_rule(\n"
                           "    pattern = [" + json::to_string(path_text(*executable)) + ", \"--cli\"],\n"
                           "    decision = \"allow\",\n"
                           ")\n";
  write_config(rules, text);
}

}  // namespace vesk::core::agents
