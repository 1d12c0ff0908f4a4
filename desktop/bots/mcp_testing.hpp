// Entries for the MCP tests: the real server-everything over stdio and the scripted fake server,
// both run by node from testing/mcp_servers.
#pragma once

#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "desktop/bots/mcp_session.hpp"

namespace vesk::desktop::bots::test {

inline std::string mcp_servers_dir() {
  return VESK_MCP_SERVERS_DIR;
}

inline std::string everything_script() {
  return mcp_servers_dir() + "/node_modules/@modelcontextprotocol/server-everything/dist/index.js";
}

inline json::Value node_entry(std::vector<std::string> args, json::Object extra = {}) {
  json::Array list;
  for (std::string& arg : args) list.emplace_back(std::move(arg));
  json::Object entry{{"command", "node"}, {"args", std::move(list)}};
  for (auto& [name, value] : extra) entry.set(name, std::move(value));
  return entry;
}

inline json::Value everything_stdio(json::Object extra = {}) {
  return node_entry({everything_script(), "stdio"}, std::move(extra));
}

inline json::Value fake_stdio(std::string mode, std::string arg = "") {
  return node_entry(
      {mcp_servers_dir() + "/fake_stdio_server.mjs", std::move(mode), std::move(arg)});
}

inline McpLimit seconds_from_now(int seconds, const std::atomic<bool>* stop = nullptr) {
  return McpLimit{stop, McpClock::now() + std::chrono::seconds(seconds)};
}

}  // namespace vesk::desktop::bots::test
