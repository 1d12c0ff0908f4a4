// How sessions report what happens to them, without knowing the front end: what agent monitors,
// title followers and the session recorder report too, plus live output and creation. The
// desktop's sink turns each report into a front-end event and sends live output to the attached
// screen.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "desktop/agents/session_event_sink.hpp"
#include "desktop/ipc/app_handle.hpp"
#include "desktop/terminal/output_channels.hpp"
#include "desktop/terminal/terminal_records.hpp"

namespace vesk::desktop::browser {
class BrowserService;
}

namespace vesk::desktop::terminal {

class TerminalEventSink : public agents::SessionEventSink {
 public:
  virtual void send_terminal_output(const std::string& id, uint32_t seq, std::string bytes) = 0;
  // A whole screen in place of what was shown (after a reset), up to output `seq`: the screen
  // replays it and holds back its emulator's answers to the old queries in it. Sinks that do not
  // tell screens apart take it as output.
  virtual void send_terminal_screen(const std::string& id, uint32_t seq, std::string bytes) {
    send_terminal_output(id, seq, std::move(bytes));
  }
  // A write that failed after it was taken (the daemon refused it), said on the attached screen
  // as a write that fails at once is. Sinks without a screen drop it.
  virtual void send_terminal_input_failure(const std::string&, std::string) {}
  virtual void emit_terminal_created(const TerminalInfo& info) = 0;
};

// The desktop's sink: events to every window through the application handle, output to the
// registry. Once detached (the program ends) it reports nothing more: session threads may outlive
// the application handle.
// What else hears of a session's agent status changes, exits and closes (the orchestration: its
// agent wake and turn ends); each is called before the front-end event is sent.
struct SessionObserver {
  std::function<void(const std::string& id, std::optional<AgentStatus> status)> status_changed;
  std::function<void(const std::string& id)> exited;
  std::function<void(const std::string& id)> closed;
};

class AppTerminalEventSink : public TerminalEventSink {
 public:
  AppTerminalEventSink(ipc::AppHandle& app, std::shared_ptr<OutputChannelRegistry> channels)
      : app_(&app), channels_(std::move(channels)) {}

  void detach();
  // Set once at start-up; replaces an earlier observer.
  void set_observer(SessionObserver observer);
  // Set once at start-up: agents' status changes then reach their pointers in the browser.
  void set_browser(std::shared_ptr<browser::BrowserService> browser);

  void send_terminal_output(const std::string& id, uint32_t seq, std::string bytes) override;
  void send_terminal_screen(const std::string& id, uint32_t seq, std::string bytes) override;
  void send_terminal_input_failure(const std::string& id, std::string text) override;
  void emit_terminal_exit(const std::string& id, std::optional<int32_t> code) override;
  void emit_terminal_process_lost(const std::string& id) override;
  void emit_terminal_exit_reconnectable(const std::string& id,
                                        std::optional<int32_t> code) override;
  void emit_agent_status_changed(const std::string& id, std::optional<HarnessId> harness,
                                 std::optional<AgentStatus> status) override;
  // The agent's own session id matters only to the session recorder.
  void agent_session_id_seen(const std::string&, HarnessId, const std::string&) override {}
  void emit_terminal_created(const TerminalInfo& info) override;
  void emit_terminal_closed(const std::string& id) override;
  void emit_terminal_title_changed(const std::string& id, const std::string& title) override;

 private:
  template <class Payload>
  void emit(const Payload& payload);

  // The observer as it was when a report came in.
  SessionObserver observer();

  std::mutex observer_mutex_;
  SessionObserver observer_;
  std::shared_ptr<browser::BrowserService> browser_;
  std::mutex mutex_;  // held while an event is sent, so that detach waits for it
  ipc::AppHandle* app_;
  std::shared_ptr<OutputChannelRegistry> channels_;
};

}  // namespace vesk::desktop::terminal
