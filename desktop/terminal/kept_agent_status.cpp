#include "desktop/terminal/kept_agent_status.hpp"

#include <mutex>

#include "core/json/json.hpp"

namespace vesk::desktop::terminal {
namespace {

namespace json = core::json;

// What a kept status event holds: the harness and its status, both null for a plain shell, and
// the relay's stamp of the newest hook event taken by then (null without one, absent in statuses
// kept by earlier releases).
struct KeptStatus {
  std::optional<agents::HarnessId> harness;
  std::optional<agents::AgentStatus> status;
  std::optional<uint64_t> order;
};
VESK_JSON_RECORD(KeptStatus, .fields(VESK_FIELD(harness), VESK_FIELD(status), VESK_FIELD(order)))

class StatusKeepingSink : public agents::SessionEventSink {
 public:
  StatusKeepingSink(std::shared_ptr<agents::SessionEventSink> inner,
                    std::shared_ptr<pty_daemon::DaemonHost> daemon,
                    std::shared_ptr<const std::atomic<bool>> in_daemon)
      : inner_(std::move(inner)), daemon_(std::move(daemon)), in_daemon_(std::move(in_daemon)) {}

  void emit_terminal_exit(const std::string& id, std::optional<int32_t> exit_code) override {
    inner_->emit_terminal_exit(id, exit_code);
  }
  void emit_terminal_exit_reconnectable(const std::string& id,
                                        std::optional<int32_t> exit_code) override {
    inner_->emit_terminal_exit_reconnectable(id, exit_code);
  }
  void emit_terminal_process_lost(const std::string& id) override {
    inner_->emit_terminal_process_lost(id);
  }
  void emit_agent_status_changed(const std::string& id, std::optional<agents::HarnessId> harness,
                                 std::optional<agents::AgentStatus> status) override {
    inner_->emit_agent_status_changed(id, harness, status);
    if (!daemon_ || !*in_daemon_) return;
    std::optional<uint64_t> order;
    {
      std::lock_guard lock(order_mutex_);
      order = order_;
    }
    pty_daemon::send_daemon_request(
        *daemon_, pty_daemon::request::Event{id, std::string(kKeptStatusEvent),
                                             json::to_string(KeptStatus{harness, status, order})});
  }
  void agent_hook_order_taken(const std::string& id, uint64_t order) override {
    {
      std::lock_guard lock(order_mutex_);
      order_ = order;
    }
    inner_->agent_hook_order_taken(id, order);
  }
  void agent_session_id_seen(const std::string& id, agents::HarnessId harness,
                             const std::string& resume_id) override {
    inner_->agent_session_id_seen(id, harness, resume_id);
  }
  void emit_terminal_closed(const std::string& id) override { inner_->emit_terminal_closed(id); }
  void emit_terminal_title_changed(const std::string& id, const std::string& title) override {
    inner_->emit_terminal_title_changed(id, title);
  }

 private:
  std::shared_ptr<agents::SessionEventSink> inner_;
  std::shared_ptr<pty_daemon::DaemonHost> daemon_;
  std::shared_ptr<const std::atomic<bool>> in_daemon_;
  std::mutex order_mutex_;
  std::optional<uint64_t> order_;
};

}  // namespace

std::optional<agents::monitor_message::Restore> read_kept_status(
    const pty_daemon::PendingEvent& event) {
  if (event.harness != kKeptStatusEvent) return std::nullopt;
  try {
    const KeptStatus kept = json::from_str<KeptStatus>(event.payload);
    return agents::monitor_message::Restore{kept.harness, kept.status, kept.order};
  } catch (const json::Error&) {
    return std::nullopt;
  }
}

std::shared_ptr<agents::SessionEventSink> status_keeping_sink(
    std::shared_ptr<agents::SessionEventSink> inner, std::shared_ptr<pty_daemon::DaemonHost> daemon,
    std::shared_ptr<const std::atomic<bool>> in_daemon) {
  return std::make_shared<StatusKeepingSink>(std::move(inner), std::move(daemon),
                                             std::move(in_daemon));
}

}  // namespace vesk::desktop::terminal
