// The session's hook hub on the host: the shared hub (core/agents: state, request handler,
// accept loop) served on `hub.sock` in the session's hub folder, joined to the desktop through
// the session. Hook reports of an agent wait in the `HookQueue` of the terminal attachment that
// serves its session and go out as `agentHook`; a tool call goes out as `agentTool` on that
// attachment's channel and its hub thread waits for the desktop's `agentToolReply`.
//
// Hub folder (0700): `hub.token` (a v4 UUID, kept across sessions so agents started earlier keep
// a valid VESK_HOOK_TOKEN) and `hub.sock` (0600; peers of another user are refused).
//
// Locks: the routes mutex may take the hub state's sink mutex inside it, never the reverse;
// neither is held while sending an event or waiting for a reply.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/agents/hook_hub.hpp"
#include "core/agents/hub_listener.hpp"
#include "core/json/uuid.hpp"
#include "rpc/hook_report.hpp"
#include "server/session_output.hpp"
#include "server/terminal_attachment.hpp"

namespace vesk::server {

inline constexpr const char* kHubTokenFile = "hub.token";
inline constexpr const char* kHubSocketFile = "hub.sock";
// How long a tool call waits for the desktop's answer.
inline constexpr std::chrono::seconds kToolReplyWait{570};
inline constexpr const char* kDesktopSilentText =
    "The Vesk desktop did not answer. Check the connection.";

// One attachment's hook reports on their way to the desktop: at most 32, added by the hub's
// request threads, taken by the attachment's forwarding.
class HookQueue {
 public:
  static constexpr size_t kCapacity = 32;

  // The hub's sink: waits at most 200 ms for room. False when the queue is closed or overflowed;
  // a report that still finds no room is lost and leaves the queue overflowed.
  bool offer(rpc::HookReport report);
  // Refuses every later report and wakes every waiter.
  void close();
  // Takes out every queued report.
  std::vector<rpc::HookReport> take_all();

 private:
  friend bool drain_hook_queue(HookQueue&, const std::string&, uint32_t, SessionOutput&);
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<rpc::HookReport> reports_;
  bool closed_ = false;
  bool overflowed_ = false;
};

// Sends up to 32 queued reports as `agentHook` on the channel. True when the attachment may go
// on; false when the queue overflowed or a report could not be sent (it is put back first).
bool drain_hook_queue(HookQueue& queue, const std::string& session, uint32_t channel,
                      SessionOutput& output);

// The session's hub handle: running (socket, token, shared state, routes) or not running with
// the text of its start failure. Terminal attachments join it (`join`).
class HookHub final : public AttachmentHub {
 public:
  // A hub that does not run.
  explicit HookHub(std::optional<std::string> failure) : failure_(std::move(failure)) {}
  ~HookHub() override;
  HookHub(const HookHub&) = delete;
  HookHub& operator=(const HookHub&) = delete;

  bool running() const { return state_ != nullptr; }
  const std::optional<std::string>& failure() const { return failure_; }
  const std::filesystem::path& socket_path() const { return socket_path_; }
  const std::string& token() const;

  // A terminal attachment of `session` starts on `channel`: a queue of its own becomes the
  // session's sink and tool calls of the session go out on the channel (replacing an older
  // attachment's). Leaving ends its waiting tool calls at once and removes the session's entries
  // while they still belong to this channel.
  std::unique_ptr<AttachmentHooks> join(const std::string& session, uint32_t channel) override;
  // The desktop's `agentToolReply` on `channel`; a reply for an unknown call or from another
  // channel is ignored. Never waits.
  void take_tool_reply(uint32_t channel, const core::json::Uuid& id,
                       core::json::Value result) const;

 private:
  friend std::shared_ptr<HookHub> run_hook_listener(const std::filesystem::path&,
                                                    std::shared_ptr<SessionOutput>,
                                                    std::chrono::milliseconds);
  struct Routes;
  class Joined;
  HookHub() = default;
  void detach(const std::string& session, uint32_t channel);

  std::optional<std::string> failure_;
  std::filesystem::path socket_path_;
  std::shared_ptr<core::agents::HubState> state_;
  std::shared_ptr<Routes> routes_;
  std::unique_ptr<core::agents::HubListener> listener_;
};

// Starts the hub in `folder` for the session writing to `output`. Never fails: a failure gives a
// hub that does not run, with the system's text.
std::shared_ptr<HookHub> run_hook_listener(const std::filesystem::path& folder,
                                           std::shared_ptr<SessionOutput> output,
                                           std::chrono::milliseconds reply_wait = kToolReplyWait);

// The isError tool result of a call the desktop did not answer.
core::json::Value desktop_silent_result();

}  // namespace vesk::server
