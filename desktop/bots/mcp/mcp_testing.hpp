// Entries for the MCP tests: the real server-everything over stdio and the scripted fake server,
// both run by node from testing/mcp_servers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "core/git/child_process.hpp"
#include "core/json/json.hpp"
#include "desktop/bots/mcp/session.hpp"
#include "testing/child_processes.hpp"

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

// A port on 127.0.0.1 that nothing listens on at the moment.
inline uint16_t unused_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

inline bool accepts_connections(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// server-everything over one of its HTTP transports ("streamableHttp" or "sse") on its own port,
// ended with its process group at the end of the scope.
class EverythingOverHttp {
 public:
  explicit EverythingOverHttp(const std::string& transport) : port_(unused_loopback_port()) {
    core::git::ChildCommand command;
    command.program = "node";
    command.args = {everything_script(), transport};
    command.env.set("PORT", std::to_string(port_));
    child_ = core::git::start_piped_child(command);
    ::close(child_.input);
    scope_.emplace(child_.pid);
    const auto until = McpClock::now() + std::chrono::seconds(30);
    while (!accepts_connections(port_) && McpClock::now() < until) std::this_thread::yield();
  }
  ~EverythingOverHttp() {
    scope_.reset();
    ::close(child_.output);
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  uint16_t port_;
  core::git::PipedChild child_;
  std::optional<vesk::testing::EndsWithScope> scope_;
};

}  // namespace vesk::desktop::bots::test
