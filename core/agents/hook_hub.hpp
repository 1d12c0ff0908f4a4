// The hook hub's state: the token, the agent sessions whose hook events it hands on, the tool and
// gate consumers, the count of running tool calls per session, and the hub file it published.
//
// The hub itself does not listen: a listener of the program (TCP on 127.0.0.1 in the desktop)
// hands each accepted stream socket to `admit_hub_connection` (hub_request.hpp). Each part of the
// state has its own lock; no operation holds two, and the consumers (session sinks, the tool and
// gate handlers) run with no lock held, so they may call back into the hub.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/agents/core_records.hpp"
#include "core/agents/harness.hpp"
#include "core/agents/hub_records.hpp"
#include "core/json/json.hpp"
#include "core/net/connection_slots.hpp"

namespace vesk::core::agents {

// Takes one hook event of its session; answers whether it took it.
using HookSink = std::function<bool(HarnessId harness, const json::Value& payload)>;
// Carries out a tool call (session id, agent name, tool name, arguments): a JSON tool result.
using ToolHandler =
    std::function<json::Value(const std::string& session_id, const std::string& agent,
                              const std::string& tool, const json::Value& arguments)>;
// Decides an approval question (session id, the hook input).
using GateHandler =
    std::function<GateDecision(const std::string& session_id, const json::Value& payload)>;

// Why the hub did not carry out a request; each maps to one answer status.
enum class HubRefusal { NotFound, Unavailable };

// The number of connections of this user handled at once, and how many of them tool calls may
// hold; connections of other local users (who cannot have the token) have slots of their own.
inline constexpr uint32_t kHubRequestSlots = 64;
inline constexpr uint32_t kHubToolCallSlots = 48;
inline constexpr uint32_t kHubOtherUserSlots = 16;

class HubState {
 public:
  // A hub with a new random token.
  HubState();
  explicit HubState(std::string token) : token_(std::move(token)) {}
  HubState(const HubState&) = delete;
  HubState& operator=(const HubState&) = delete;

  const std::string& token() const { return token_; }

  // Adds the session's sink, replacing one already registered under the id.
  void register_session(const std::string& session_id, HookSink sink);
  // Removes the session; an unknown id is no error.
  void forget_session(const std::string& session_id);
  bool has_session(const std::string& session_id) const;

  void set_tool_handler(ToolHandler handler);
  void set_gate_handler(GateHandler handler);

  // Hands the event to the session's sink: its answer, or false when the session is unknown.
  bool deliver_hook(const std::string& session_id, HarnessId harness, const json::Value& payload);
  // Runs the tool handler for a registered session, counting the call as running meanwhile.
  std::variant<json::Value, HubRefusal> call_tool(const std::string& session_id,
                                                  const std::string& agent, const std::string& tool,
                                                  const json::Value& arguments);
  // The gate handler's decision for a registered session.
  std::variant<GateDecision, HubRefusal> ask_gate(const std::string& session_id,
                                                  const json::Value& payload);
  // True while at least one tool call of the session runs.
  bool tool_call_in_progress(const std::string& session_id) const;

  void set_hub_file(std::filesystem::path path);
  std::optional<std::filesystem::path> hub_file() const;

  // Connections being handled, shared by the listener and the request threads.
  net::ConnectionSlots request_slots{kHubRequestSlots, kHubOtherUserSlots};
  // Tool calls that arrived over a connection and have not been answered.
  std::atomic<uint32_t> tool_calls_in_flight{0};

 private:
  void adjust_active_tool_calls(const std::string& session_id, int delta);

  const std::string token_;
  mutable std::mutex sessions_mutex_;
  std::map<std::string, std::shared_ptr<const HookSink>> sessions_;
  mutable std::mutex tool_mutex_;
  std::shared_ptr<const ToolHandler> tool_handler_;
  mutable std::mutex gate_mutex_;
  std::shared_ptr<const GateHandler> gate_handler_;
  mutable std::mutex active_mutex_;
  std::map<std::string, uint32_t> active_tool_calls_;
  mutable std::mutex file_mutex_;
  std::optional<std::filesystem::path> hub_file_;
};

// The hub as the program keeps it: whether it listens, on which port, or why not.
struct Hub {
  bool listening = false;
  uint16_t port = 0;
  std::optional<std::string> reason;
  std::shared_ptr<HubState> shared;
};

HubStatus hub_status_of(const Hub& hub);

// The variables an agent session's process gets: VESK_SESSION_ID, VESK_HOOK_TOKEN, VESK_HOOK_PORT
// and VESK_HUB_FILE (empty without a hub file), in this order; none when the hub does not listen.
std::vector<std::pair<std::string, std::string>> hub_session_environment(
    const Hub& hub, const std::string& session_id);

}  // namespace vesk::core::agents
