// A session event sink for tests that keeps every event as one line of text and lets a test wait
// (bounded) for the lines it expects.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "desktop/agents/session_event_sink.hpp"

namespace vesk::desktop::agents::testing {

class RecordingSink : public SessionEventSink {
 public:
  void emit_terminal_exit(const std::string& id, std::optional<int32_t> code) override {
    add("exit " + id + " " + (code ? std::to_string(*code) : "none"));
  }
  void emit_terminal_exit_reconnectable(const std::string& id,
                                        std::optional<int32_t> code) override {
    add("exit-reconnectable " + id + " " + (code ? std::to_string(*code) : "none"));
  }
  void emit_agent_status_changed(const std::string& id, std::optional<HarnessId> harness,
                                 std::optional<AgentStatus> status) override {
    add("status " + id + " " + (harness ? core::json::to_string(*harness) : "none") + " " +
        (status ? core::json::to_string(*status) : "none"));
  }
  void agent_session_id_seen(const std::string& id, HarnessId harness,
                             const std::string& resume_id) override {
    add("session-id " + id + " " + core::json::to_string(harness) + " " + resume_id);
  }
  void emit_terminal_closed(const std::string& id) override { add("closed " + id); }
  void emit_terminal_title_changed(const std::string& id, const std::string& title) override {
    add("title " + id + " " + title);
  }

  std::vector<std::string> events() const {
    std::lock_guard<std::mutex> held(mutex_);
    return events_;
  }
  // Waits up to 10 s until at least `count` events arrived; the events then.
  std::vector<std::string> wait_for_count(size_t count) const {
    std::unique_lock<std::mutex> held(mutex_);
    changed_.wait_for(held, std::chrono::seconds(10), [&] { return events_.size() >= count; });
    return events_;
  }

 private:
  void add(std::string line) {
    {
      std::lock_guard<std::mutex> held(mutex_);
      events_.push_back(std::move(line));
    }
    changed_.notify_all();
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> events_;
};

}  // namespace vesk::desktop::agents::testing
