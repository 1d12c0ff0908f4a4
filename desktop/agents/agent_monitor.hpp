// The agent monitor of one terminal session: a thread that works out which agent tool runs in
// the terminal and in which state, from the tool's hook events, the terminal's output and the
// user's interrupts, and a probe of the processes below the shell. The probe scans the process
// table, which takes a busy machine a good part of a second: it runs on a thread of its own, so
// that hook events are taken meanwhile. It keeps the result in the
// session's SharedAgentState and reports each change of status and the agent's own session id
// to the event sink.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/json/value.hpp"
#include "desktop/agents/session_event_sink.hpp"

namespace vesk::desktop::agents {

// A session's (harness, status) cell, written by its monitor and read where terminals are
// listed.
class SharedAgentState {
 public:
  explicit SharedAgentState(std::optional<HarnessId> harness = std::nullopt) : harness_(harness) {}
  std::pair<std::optional<HarnessId>, AgentStatus> get() const {
    std::lock_guard<std::mutex> held(mutex_);
    return {harness_, status_};
  }
  std::optional<HarnessId> harness() const { return get().first; }
  void set(std::optional<HarnessId> harness, AgentStatus status) {
    std::lock_guard<std::mutex> held(mutex_);
    harness_ = harness;
    status_ = status;
  }
  void set_status(AgentStatus status) {
    std::lock_guard<std::mutex> held(mutex_);
    status_ = status;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<HarnessId> harness_;
  AgentStatus status_ = AgentStatus::Unknown;
};

// What a process probe answers.
struct ProbeAnswer {
  enum class Kind { NoAnswer, NoChild, Command };
  Kind kind = Kind::NoAnswer;
  std::vector<std::string> command;  // with Command: the argument vector found
};
using ProcessProbe = std::shared_ptr<const std::function<ProbeAnswer()>>;

// The probe of a local session: `find_terminal_program` below the shell `shell_pid`.
ProcessProbe shell_process_probe(uint32_t shell_pid);

namespace monitor_message {
struct Output {
  std::string bytes;
};
struct Interrupt {};  // the user's write held a byte 0x03 or 0x04 (Ctrl-C, Ctrl-D)
struct Hook {
  core::json::Value payload;
  HarnessId harness;
};
struct CodexSession {
  std::string thread_id;
};
struct Seen {};
struct SetProbe {
  ProcessProbe probe;  // null clears it
};
// The harness and status the session showed before the program last ended (both none for a
// plain shell); an unknown status keeps the harness only. `order` is the stamp of the newest hook
// event that status followed from, when it had one: an event stamped no later changes nothing.
struct Restore {
  std::optional<HarnessId> harness;
  std::optional<AgentStatus> status;
  std::optional<uint64_t> order;
};
// What the process probe found, sent by the probe's own thread; `started` is when it began.
struct ProbeAnswered {
  ProbeAnswer answer;
  std::chrono::steady_clock::time_point started;
};
}  // namespace monitor_message

using AgentMonitorMessage =
    std::variant<monitor_message::Output, monitor_message::Interrupt, monitor_message::Hook,
                 monitor_message::CodexSession, monitor_message::Seen, monitor_message::SetProbe,
                 monitor_message::Restore, monitor_message::ProbeAnswered>;

// The monitor's channel: sending never blocks; the monitor ends once every sender is gone.
class AgentMonitorChannel {
 public:
  void send(AgentMonitorMessage message);
  // The next message; none on a time-out (`limit` set) or once every sender is gone and the
  // queue is empty.
  enum class Received { Message, TimedOut, Closed };
  Received receive(std::optional<std::chrono::milliseconds> limit, AgentMonitorMessage& out);

 private:
  friend class AgentMonitorSender;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<AgentMonitorMessage> queue_;
  size_t senders_ = 0;
};

// A sending end; copies count as senders.
class AgentMonitorSender {
 public:
  explicit AgentMonitorSender(std::shared_ptr<AgentMonitorChannel> channel);
  AgentMonitorSender(const AgentMonitorSender& other) : AgentMonitorSender(other.channel_) {}
  AgentMonitorSender& operator=(const AgentMonitorSender&) = delete;
  ~AgentMonitorSender();
  void send(AgentMonitorMessage message) const { channel_->send(std::move(message)); }

 private:
  std::shared_ptr<AgentMonitorChannel> channel_;
};

// What the session holds of its monitor.
struct AgentMonitorHandle {
  std::shared_ptr<AgentMonitorSender> sender;
  std::shared_ptr<SharedAgentState> state;
};

// Runs a monitor on the calling thread until every sender of `channel` is gone.
void run_agent_monitor(std::string session_id, std::shared_ptr<SharedAgentState> shared,
                       std::shared_ptr<SessionEventSink> sink,
                       std::shared_ptr<AgentMonitorChannel> channel);

// Creates the channel and the cell (with `preset` harness) and starts the monitor on the thread
// "agent-monitor-<session id>". Throws std::system_error when the thread cannot start.
AgentMonitorHandle start_agent_monitor(const std::string& session_id,
                                       std::optional<HarnessId> preset,
                                       std::shared_ptr<SessionEventSink> sink);

}  // namespace vesk::desktop::agents
