// What the host hub's tests share: runs of the real vesk-server with an exact environment, the
// texts its agent-side modes print, and a session of the server with the host ID together with
// the agents' view of its hub.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "rpc/message.hpp"
#include "testing/server_client.hpp"

namespace vesk::server::hub_test {

using Env = std::map<std::string, std::string>;

extern const std::filesystem::path kProgram;
extern const std::string kNoSessionText;
extern const std::string kUnreachableText;
extern const std::string kStaleTokenText;
extern const std::string kForgottenText;
extern const std::string kDenied;  // the gate's answer when the approval check is unavailable

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs vesk-server with `args`, exactly the environment `env` and `input` on standard input.
Outcome run_server(const std::vector<std::string>& args, const Env& env,
                   const std::string& input = "");

// The environment an agent in a host terminal runs with.
Env agent_env(const std::filesystem::path& home, const std::string& session,
              const std::string& token, const std::filesystem::path& socket);

// The status line of a raw hub request, or "" when the hub closed without answering.
std::string hub_status(const std::filesystem::path& socket, const std::string& path,
                       const std::string& token, const std::string& body);

const rpc::event::AgentTool& as_tool_call(const rpc::ServerEvent& event);

inline constexpr const char* kHostId = "67e55044-10b1-426f-9247-bb680e5fe0c8";

std::filesystem::path hub_folder_of(const testing::ServerHome& home);

// A session of vesk-server with the host ID, as the desktop runs it, and the agents' view of its
// hub.
struct HubSession {
  explicit HubSession(const testing::ServerHome& home);
  ~HubSession();

  Env env(const std::string& session) const;
  // Starts a terminal of `session` in the host daemon.
  void create_terminal(const std::string& session);
  // Attaches `session` on `channel` and waits until the hub routes the session.
  void attach(uint32_t channel, const std::string& session);
  // The next agent event (a hook or a tool call) and the channel it came on.
  std::pair<uint32_t, rpc::ServerEvent> next_agent_event();
  rpc::ServerEvent agent_event_on(uint32_t channel);
  // The channel on which a hook of `session`, posted to the hub, reaches the desktop.
  uint32_t hook_channel(const std::string& session);

  const testing::ServerHome& home;
  testing::ServerClient server;
  std::filesystem::path socket;
  std::string token;
};

std::filesystem::perms mode_of(const std::filesystem::path& path);

// `text` with the stamp the hook relay gave an event (a different one on every run) as N.
std::string stamp_as_n(const std::string& text);

// Tells the host's terminal daemon of `home` to shut down.
void shut_down_daemon(const testing::ServerHome& home);

}  // namespace vesk::server::hub_test
