#include "desktop/bots/mcp/server_list.hpp"

#include <algorithm>
#include <mutex>

#include "desktop/bots/mcp/entry.hpp"
#include "desktop/bots/mcp/fingerprint.hpp"
#include "desktop/bots/mcp/servers.hpp"
#include "desktop/bots/mcp/turn_servers.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/ipc/ipc_error.hpp"

namespace vesk::desktop::bots {

namespace {

using Kind = BotError::Kind;

std::mutex& mcp_json_lock() {
  static std::mutex lock;
  return lock;
}

BotError invalid(std::string_view text) {
  return BotError(Kind::InvalidMcpServers, text);
}

BotError too_many() {
  return invalid("a bot can have up to " + std::to_string(kMaxBotMcpServers) + " servers");
}

BotMcpServer listed(const std::string& name, const json::Value& entry) {
  BotMcpServer server{name, McpKind::Command, ""};
  if (entry.is_object()) {
    if (auto kind = mcp_server_type_of(entry)) {
      server.kind = kind->first;
      server.target = mcp_server_target(kind->first, kind->second);
    }
  }
  return server;
}

std::vector<BotMcpServer> sorted_list(const json::Object& servers) {
  std::vector<BotMcpServer> out;
  for (const auto& [name, entry] : servers) out.push_back(listed(name, entry));
  std::stable_sort(out.begin(), out.end(),
                   [](const BotMcpServer& a, const BotMcpServer& b) { return a.name < b.name; });
  return out;
}

void write_bot_mcp_json(const HeldFolder& bot, const json::Object& servers) {
  try {
    const std::string text =
        json::to_string_pretty(json::Value(json::Object{{"mcpServers", servers}}));
    replace_file_no_follow(bot, kMcpJson, text);
  } catch (const std::exception& error) {
    throw BotError::folder_access(ipc::error_message(error));
  }
}

BotMcpReview build_review(const json::Object& current, const json::Object& proposed) {
  size_t added = 0;
  json::Object replaced;
  std::vector<std::string> replacing;
  for (const auto& [name, entry] : proposed) {
    if (const json::Value* old = current.find(name)) {
      replaced.append_new(name, *old);
      if (entry != *old) replacing.push_back(name);
    } else {
      ++added;
    }
  }
  if (current.size() + added > kMaxBotMcpServers) throw too_many();
  BotMcpReview review;
  review.digest = sha256_hex_of(json::to_string(json::Value(json::Array{proposed, replaced})));
  review.servers = sorted_list(proposed);
  review.replacing = std::move(replacing);
  return review;
}

}  // namespace

std::vector<BotMcpServer> list_bot_mcp_servers(const HeldFolder& bot) {
  return sorted_list(read_bot_mcp_servers(bot));
}

json::Object parse_mcp_config_text(std::string_view text) {
  if (text.size() > kMaxMcpConfigBytes) throw invalid("the config is longer than 16 KB");
  json::Value value;
  try {
    value = json::parse(text);
  } catch (const json::Error&) {
    throw invalid("it is not valid JSON");
  }
  const json::Value* servers = value.is_object() ? value.as_object().find("mcpServers") : nullptr;
  if (servers == nullptr || !servers->is_object()) {
    throw invalid("it needs an \"mcpServers\" object");
  }
  if (servers->as_object().empty()) throw invalid("it has no server in it");
  for (const auto& [name, entry] : servers->as_object()) {
    if (auto reason = validate_mcp_entry(name, entry)) throw invalid(*reason);
  }
  return servers->as_object();
}

BotMcpReview review_mcp_config_text(const HeldFolder& bot, std::string_view text) {
  const json::Object proposed = parse_mcp_config_text(text);
  return build_review(read_bot_mcp_servers(bot), proposed);
}

std::vector<BotMcpServer> save_reviewed_mcp_config(const HeldFolder& bot, std::string_view text,
                                                   std::string_view digest) {
  const json::Object proposed = parse_mcp_config_text(text);
  std::lock_guard lock(mcp_json_lock());
  json::Object current = read_bot_mcp_servers(bot);
  if (build_review(current, proposed).digest != digest) {
    throw invalid("this config changed after review; review it again before saving");
  }
  for (const auto& [name, entry] : proposed) current.set(name, entry);
  write_bot_mcp_json(bot, current);
  return sorted_list(current);
}

void review_bot_mcp_config(const HeldFolder& bot, std::string_view name, const json::Value& entry) {
  if (auto reason = validate_mcp_entry(name, entry)) throw invalid(*reason);
  const json::Object current = read_bot_mcp_servers(bot);
  if (const json::Value* held = current.find(name)) {
    // The same entry, its members in any order, is no change.
    if (*held == entry) return;
    throw invalid(std::string(name) + ": that name is already in use");
  }
  if (current.size() >= kMaxBotMcpServers) throw too_many();
}

void add_bot_mcp_server(const HeldFolder& bot, std::string_view name, const json::Value& entry) {
  std::lock_guard lock(mcp_json_lock());
  review_bot_mcp_config(bot, name, entry);
  json::Object current = read_bot_mcp_servers(bot);
  current.set(std::string(name), entry);
  write_bot_mcp_json(bot, current);
}

std::vector<BotMcpServer> remove_bot_mcp_server(const HeldFolder& bot, std::string_view name) {
  std::lock_guard lock(mcp_json_lock());
  json::Object current = read_bot_mcp_servers(bot);
  if (!current.swap_remove(name)) throw BotError(Kind::McpServerNotFound);
  write_bot_mcp_json(bot, current);
  return sorted_list(current);
}

}  // namespace vesk::desktop::bots
