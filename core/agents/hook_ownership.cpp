#include "core/agents/hook_ownership.hpp"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>

#include "core/agents/hook_install_status.hpp"
#include "core/files/files_error.hpp"
#include "core/fs/lossy_utf8.hpp"
#include "core/json/json.hpp"
#include "core/json/text_reader.hpp"

namespace vesk::core::agents {

namespace json = vesk::core::json;

namespace {

std::mutex& ownership_lock() {
  static std::mutex lock;
  return lock;
}

std::vector<std::string> string_list(const json::Value& value) {
  if (!value.is_array()) throw json::Error("expected a list of strings");
  std::vector<std::string> out;
  for (const auto& item : value.as_array()) {
    if (!item.is_string()) throw json::Error("expected a string");
    out.push_back(item.as_string());
  }
  return out;
}

Owned owned_from(const json::Value& value) {
  Owned owned;
  if (value.is_array() && value.as_array().size() == 2) {
    owned.commands = string_list(value.as_array()[0]);
    owned.rules = string_list(value.as_array()[1]);
  } else if (value.is_object()) {
    if (const auto* commands = value.get("commands")) owned.commands = string_list(*commands);
    if (const auto* rules = value.get("rules")) owned.rules = string_list(*rules);
  } else {
    throw json::Error("expected an ownership entry");
  }
  return owned;
}

// Reads the record, refusing an entry object that names a member twice.
OwnershipRecord read_record(std::string_view text) {
  json::TextReader r(text);
  if (r.peek_ws() != '{') throw json::Error("expected an object");
  r.eat();
  r.enter();
  OwnershipRecord record;
  bool first = true;
  std::string_view key;
  std::string scratch;
  while (r.next_key(first, key, scratch)) {
    const std::string path(key);
    r.colon();
    if (r.peek_ws() != '{') {
      record[path] = owned_from(r.parse_value());
      continue;
    }
    r.eat();
    r.enter();
    Owned owned;
    std::set<std::string> seen;
    bool first_member = true;
    std::string_view member;
    std::string member_scratch;
    while (r.next_key(first_member, member, member_scratch)) {
      const std::string name(member);
      if (!seen.insert(name).second) throw json::Error("duplicate field `" + name + "`");
      r.colon();
      r.peek_ws();
      const json::Value value = r.parse_value();
      if (name == "commands") owned.commands = string_list(value);
      if (name == "rules") owned.rules = string_list(value);
    }
    r.end_object();
    r.leave();
    record[path] = std::move(owned);
  }
  r.end_object();
  r.leave();
  r.finish();
  return record;
}

// The record, or none when the bytes are not UTF-8 or do not parse as one.
std::optional<OwnershipRecord> parse_record(const std::string& text) {
  if (!fs::is_valid_utf8(text)) return std::nullopt;
  try {
    return read_record(text);
  } catch (const json::Error&) {
    return std::nullopt;
  }
}

json::Value string_array(const std::vector<std::string>& items) {
  json::Array out;
  for (const auto& s : items) out.emplace_back(s);
  return out;
}

}  // namespace

OwnershipRecord read_hook_ownership(const std::filesystem::path& record_path) {
  const auto text = read_optional_bytes(record_path);
  if (!text) return {};
  return parse_record(*text).value_or(OwnershipRecord{});
}

Owned owned_entries_for(const std::filesystem::path& record_path,
                        const std::filesystem::path& config_path,
                        const std::optional<std::string>& current_command,
                        const std::optional<std::string>& current_rule) {
  const OwnershipRecord record = read_hook_ownership(record_path);
  Owned owned;
  if (auto it = record.find(path_text(config_path)); it != record.end()) owned = it->second;
  if (current_command) owned.commands.push_back(*current_command);
  if (current_rule) owned.rules.push_back(*current_rule);
  return owned;
}

void record_hook_ownership(const std::filesystem::path& record_path,
                           const std::filesystem::path& config_path, const Owned& entry) {
  std::lock_guard<std::mutex> hold(ownership_lock());
  OwnershipRecord record;
  if (const auto text = read_optional_bytes(record_path)) {
    if (auto parsed = parse_record(*text)) {
      record = std::move(*parsed);
    } else {
      std::filesystem::path bad = record_path;
      bad += ".bad";
      if (std::rename(record_path.c_str(), bad.c_str()) != 0) {
        throw HookInstallError::update_failed(record_path, files::os_error_text(errno));
      }
    }
  }
  const std::string key = path_text(config_path);
  if (entry.commands.empty() && entry.rules.empty()) {
    record.erase(key);
  } else {
    record[key] = entry;
  }
  json::Object root;
  for (const auto& [path, owned] : record) {
    root.append_new(path, json::Object{{"commands", string_array(owned.commands)},
                                       {"rules", string_array(owned.rules)}});
  }
  write_config(record_path, json::to_string_pretty(json::Value(std::move(root))) + "\n");
}

}  // namespace vesk::core::agents
