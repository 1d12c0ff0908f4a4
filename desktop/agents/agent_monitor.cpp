#include "desktop/agents/agent_monitor.hpp"

#include <chrono>
#include <system_error>
#include <thread>

#include "core/agents/harness_detection.hpp"
#include "core/agents/hook_signal.hpp"
#include "desktop/agents/terminal_program.hpp"
#include "pty_daemon/thread_name.hpp"

namespace vesk::desktop::agents {

using core::agents::HookSignal;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kBoundedWait = std::chrono::milliseconds(250);
constexpr auto kProbingWindow = std::chrono::seconds(3);
constexpr auto kProbeSpacing = std::chrono::milliseconds(500);

// The status a hook signal leads to from `current`; none when it stays.
std::optional<AgentStatus> next_status(HookSignal signal, AgentStatus current) {
  auto to = [&](AgentStatus target) -> std::optional<AgentStatus> {
    if (current == target) return std::nullopt;
    return target;
  };
  switch (signal) {
    case HookSignal::Started:
      return to(AgentStatus::Idle);
    case HookSignal::Working:
      return to(AgentStatus::Working);
    case HookSignal::NeedsYou:
      return to(AgentStatus::NeedsYou);
    case HookSignal::Done:
      if (current == AgentStatus::Working || current == AgentStatus::NeedsYou) {
        return AgentStatus::Done;
      }
      if (current == AgentStatus::Unknown) return AgentStatus::Idle;
      return std::nullopt;
    case HookSignal::Unknown:
      return to(AgentStatus::Unknown);
    case HookSignal::Ended:
      return std::nullopt;
  }
  return std::nullopt;
}

class Monitor {
 public:
  Monitor(std::string id, std::shared_ptr<SharedAgentState> shared,
          std::shared_ptr<SessionEventSink> sink)
      : id_(std::move(id)), shared_(std::move(shared)), sink_(std::move(sink)) {}

  ~Monitor() {
    if (prober_.joinable()) prober_.join();
  }

  void run(AgentMonitorChannel& channel) {
    channel_ = &channel;
    for (;;) {
      std::optional<std::chrono::milliseconds> limit;
      if (pending_ || window_until_) limit = kBoundedWait;
      AgentMonitorMessage message;
      switch (channel.receive(limit, message)) {
        case AgentMonitorChannel::Received::Closed:
          return;
        case AgentMonitorChannel::Received::TimedOut: {
          const auto now = Clock::now();
          if (window_until_ && now >= *window_until_) window_until_.reset();
          probe_step(now);
          break;
        }
        case AgentMonitorChannel::Received::Message:
          std::visit([&](auto& m) { handle(m); }, message);
          break;
      }
    }
  }

 private:
  void handle(monitor_message::Output& output) {
    const auto now = Clock::now();
    if (shared_->harness()) pending_ = true;
    if (output.bytes.find('\n') != std::string::npos) window_until_ = now + kProbingWindow;
    probe_step(now);
  }

  void handle(monitor_message::Interrupt&) {
    if (shared_->harness() && probe_) window_until_ = Clock::now() + kProbingWindow;
  }

  void handle(monitor_message::Seen&) {
    const std::optional<HarnessId> harness = shared_->harness();
    if (!harness || status_ != AgentStatus::Done) return;
    status_ = AgentStatus::Idle;
    shared_->set_status(AgentStatus::Idle);
    sink_->emit_agent_status_changed(id_, harness, AgentStatus::Idle);
  }

  void handle(monitor_message::SetProbe& set) { probe_ = std::move(set.probe); }

  void handle(monitor_message::ProbeAnswered& probed) {
    probing_ = false;
    // A hook event taken since the probe began tells more than its snapshot: the relays below
    // this terminal stamp their events by the same clock.
    if (newest_order_ && *newest_order_ > stamp_of(probed.started)) return;
    take_probe_answer(probed.answer, probed.started);
  }

  void handle(monitor_message::Restore& restore) {
    // A hook event taken already that is newer than the kept status tells more than it does.
    if (restore.order && newest_order_ && *newest_order_ > *restore.order) return;
    if (restore.order) take_order(*restore.order);
    const AgentStatus status =
        restore.harness ? restore.status.value_or(AgentStatus::Unknown) : AgentStatus::Unknown;
    status_ = status;
    confirmed_ = false;
    shared_->set(restore.harness, status);
    sink_->emit_agent_status_changed(
        id_, restore.harness, restore.harness ? std::optional<AgentStatus>(status) : std::nullopt);
  }

  void handle(monitor_message::CodexSession& session) {
    sink_->agent_session_id_seen(id_, HarnessId::Codex, session.thread_id);
    last_agent_session_ = session.thread_id;
  }

  void handle(monitor_message::Hook& hook) {
    const std::optional<HookSignal> signal =
        core::agents::parse_hook_event(hook.harness, hook.payload);
    if (!signal) return;
    // The hub and the terminal daemon may both hand on one event, and either may be late: an
    // event stamped no later than one taken already is that event again or an older one.
    const std::optional<uint64_t> order = core::agents::hook_event_order(hook.payload);
    if (order && newest_order_ && *order <= *newest_order_) return;
    const std::optional<HarnessId> current = shared_->harness();
    if (current && *current != hook.harness) return;
    if (!current) {
      if (*signal == HookSignal::Ended) return;
      if (probe_) {
        const ProbeAnswer answer = (*probe_)();
        if (answer.kind == ProbeAnswer::Kind::Command) {
          const auto detected = core::agents::detect_harness_from_command(answer.command);
          if (detected && *detected != hook.harness) return;
        }
      }
    }
    if (order) take_order(*order);
    if (!current) adopt(hook.harness);
    if (auto session = core::agents::parse_hook_session_id(hook.harness, hook.payload);
        session && session != last_agent_session_) {
      sink_->agent_session_id_seen(id_, hook.harness, *session);
      last_agent_session_ = std::move(session);
    }
    if (*signal == HookSignal::Ended) {
      forget();
      return;
    }
    const std::optional<AgentStatus> next = next_status(*signal, status_);
    if (!next) return;
    status_ = *next;
    shared_->set_status(*next);
    const std::optional<HarnessId> harness = shared_->harness();
    sink_->emit_agent_status_changed(id_, harness,
                                     harness ? std::optional<AgentStatus>(*next) : std::nullopt);
  }

  void take_order(uint64_t order) {
    newest_order_ = order;
    sink_->agent_hook_order_taken(id_, order);
  }

  // The harness `h` runs in the terminal, state not yet known.
  void adopt(HarnessId h) {
    status_ = AgentStatus::Unknown;
    confirmed_ = false;
    shared_->set(h, AgentStatus::Unknown);
    sink_->emit_agent_status_changed(id_, h, AgentStatus::Unknown);
  }

  // The agent is gone from the terminal.
  void forget() {
    status_ = AgentStatus::Unknown;
    confirmed_ = false;
    window_until_.reset();
    shared_->set(std::nullopt, AgentStatus::Unknown);
    sink_->emit_agent_status_changed(id_, std::nullopt, std::nullopt);
  }

  void probe_step(Clock::time_point now) {
    const bool in_window = window_until_ && now < *window_until_;
    if (!pending_ && !in_window) return;
    const bool due =
        !last_probe_at_ || (now >= *last_probe_at_ && now - *last_probe_at_ >= kProbeSpacing);
    if (!probe_) {
      pending_ = false;
      return;
    }
    if (!due || probing_) return;
    pending_ = false;
    last_probe_at_ = now;
    if (prober_.joinable()) prober_.join();  // it has answered already
    try {
      prober_ = std::thread([probe = probe_, channel = channel_, now] {
        pty_daemon::name_this_thread("agent-probe");
        channel->send(monitor_message::ProbeAnswered{(*probe)(), now});
      });
      probing_ = true;
    } catch (const std::system_error&) {
      take_probe_answer((*probe_)(), now);
    }
  }

  static uint64_t stamp_of(Clock::time_point at) {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count());
  }

  // Step 6 of the probe, with the answer of a probe that began at `now`.
  void take_probe_answer(const ProbeAnswer& answer, Clock::time_point now) {
    const std::optional<HarnessId> current = shared_->harness();
    std::optional<HarnessId> detected;
    if (answer.kind == ProbeAnswer::Kind::Command) {
      detected = core::agents::detect_harness_from_command(answer.command);
    }
    if (!current && detected) {
      window_until_.reset();
      adopt(*detected);
      confirmed_ = true;
    } else if (current && answer.kind == ProbeAnswer::Kind::NoChild && confirmed_) {
      // A hook event of the agent that left, handed on late, does not bring it back: the relays
      // below this terminal stamp their events by the clock the probe ran by.
      const uint64_t stamp = stamp_of(now);
      if (!newest_order_ || *newest_order_ < stamp) take_order(stamp);
      forget();
    } else if (current && detected == current) {
      confirmed_ = true;
    }
  }

  std::string id_;
  std::shared_ptr<SharedAgentState> shared_;
  std::shared_ptr<SessionEventSink> sink_;
  ProcessProbe probe_;
  AgentStatus status_ = AgentStatus::Unknown;
  bool confirmed_ = false;
  bool pending_ = false;
  std::optional<Clock::time_point> window_until_;
  std::optional<Clock::time_point> last_probe_at_;
  std::optional<std::string> last_agent_session_;
  // The stamp of the newest hook event taken (or restored); kept when the agent is forgotten, so
  // that a late event of the agent that left does not bring it back.
  std::optional<uint64_t> newest_order_;
  AgentMonitorChannel* channel_ = nullptr;
  // The thread of the probe in flight, if any (one at a time).
  std::thread prober_;
  bool probing_ = false;
};

}  // namespace

void AgentMonitorChannel::send(AgentMonitorMessage message) {
  {
    std::lock_guard<std::mutex> held(mutex_);
    queue_.push_back(std::move(message));
  }
  changed_.notify_one();
}

AgentMonitorChannel::Received AgentMonitorChannel::receive(
    std::optional<std::chrono::milliseconds> limit, AgentMonitorMessage& out) {
  std::unique_lock<std::mutex> held(mutex_);
  auto ready = [&] { return !queue_.empty() || senders_ == 0; };
  if (limit) {
    if (!changed_.wait_for(held, *limit, ready)) return Received::TimedOut;
  } else {
    changed_.wait(held, ready);
  }
  if (queue_.empty()) return Received::Closed;
  out = std::move(queue_.front());
  queue_.pop_front();
  return Received::Message;
}

AgentMonitorSender::AgentMonitorSender(std::shared_ptr<AgentMonitorChannel> channel)
    : channel_(std::move(channel)) {
  std::lock_guard<std::mutex> held(channel_->mutex_);
  ++channel_->senders_;
}

AgentMonitorSender::~AgentMonitorSender() {
  {
    std::lock_guard<std::mutex> held(channel_->mutex_);
    --channel_->senders_;
  }
  channel_->changed_.notify_all();
}

ProcessProbe shell_process_probe(uint32_t shell_pid) {
  return std::make_shared<const std::function<ProbeAnswer()>>([shell_pid] {
    std::optional<std::vector<std::string>> found = find_terminal_program(shell_pid);
    if (!found) return ProbeAnswer{ProbeAnswer::Kind::NoChild, {}};
    return ProbeAnswer{ProbeAnswer::Kind::Command, std::move(*found)};
  });
}

void run_agent_monitor(std::string session_id, std::shared_ptr<SharedAgentState> shared,
                       std::shared_ptr<SessionEventSink> sink,
                       std::shared_ptr<AgentMonitorChannel> channel) {
  Monitor(std::move(session_id), std::move(shared), std::move(sink)).run(*channel);
}

AgentMonitorHandle start_agent_monitor(const std::string& session_id,
                                       std::optional<HarnessId> preset,
                                       std::shared_ptr<SessionEventSink> sink) {
  auto channel = std::make_shared<AgentMonitorChannel>();
  auto state = std::make_shared<SharedAgentState>(preset);
  auto sender = std::make_shared<AgentMonitorSender>(channel);
  std::thread([session_id, state, sink = std::move(sink), channel] {
    pty_daemon::name_this_thread("agent-monitor-" + session_id);
    run_agent_monitor(session_id, state, sink, channel);
  }).detach();
  return AgentMonitorHandle{std::move(sender), std::move(state)};
}

}  // namespace vesk::desktop::agents
