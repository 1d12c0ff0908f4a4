#include "desktop/terminal/terminal_event_sink.hpp"

#include "desktop/browser/browser_service.hpp"
#include "desktop/ipc/events.hpp"

namespace vesk::desktop::terminal {

void AppTerminalEventSink::detach() {
  std::lock_guard lock(mutex_);
  app_ = nullptr;
}

template <class Payload>
void AppTerminalEventSink::emit(const Payload& payload) {
  std::lock_guard lock(mutex_);
  if (app_ == nullptr) return;
  try {
    ipc::emit(*app_, payload);
  } catch (const std::exception&) {
    // An event that cannot be sent (the window closing) is of no further interest.
  }
}

void AppTerminalEventSink::send_terminal_output(const std::string& id, uint32_t seq,
                                                std::string bytes) {
  channels_->forward(id, seq, bytes);
}

void AppTerminalEventSink::send_terminal_screen(const std::string& id, uint32_t seq,
                                                std::string bytes) {
  channels_->forward(id, seq, bytes, FrameKind::Screen);
}

void AppTerminalEventSink::send_terminal_input_failure(const std::string& id, std::string text) {
  channels_->forward(id, 0, text, FrameKind::InputFailure);
}

void AppTerminalEventSink::set_observer(SessionObserver observer) {
  std::lock_guard lock(observer_mutex_);
  observer_ = std::move(observer);
}

void AppTerminalEventSink::set_browser(std::shared_ptr<browser::BrowserService> browser) {
  std::lock_guard lock(observer_mutex_);
  browser_ = std::move(browser);
}

SessionObserver AppTerminalEventSink::observer() {
  std::lock_guard lock(observer_mutex_);
  return observer_;
}

// The exit is announced first; the end of a worker's turn is looked at after it.
void AppTerminalEventSink::emit_terminal_exit(const std::string& id, std::optional<int32_t> code) {
  emit(TerminalExit{id, code, false});
  if (auto heard = observer(); heard.exited) heard.exited(id);
}

void AppTerminalEventSink::emit_terminal_process_lost(const std::string& id) {
  emit(TerminalExit{id, std::nullopt, false, true});
  if (auto heard = observer(); heard.exited) heard.exited(id);
}

void AppTerminalEventSink::emit_terminal_exit_reconnectable(const std::string& id,
                                                            std::optional<int32_t> code) {
  // The session may live on in the daemon: no turn has ended.
  emit(TerminalExit{id, code, true});
}

void AppTerminalEventSink::emit_agent_status_changed(const std::string& id,
                                                     std::optional<HarnessId> harness,
                                                     std::optional<AgentStatus> status) {
  std::shared_ptr<browser::BrowserService> browser;
  {
    std::lock_guard lock(observer_mutex_);
    browser = browser_;
  }
  if (browser) browser->update_agent_pointer(id, status == AgentStatus::Working);
  if (auto heard = observer(); heard.status_changed) heard.status_changed(id, status);
  emit(AgentStatusChanged{id, harness, status});
}

void AppTerminalEventSink::emit_terminal_created(const TerminalInfo& info) {
  emit(TerminalCreated{info});
}

void AppTerminalEventSink::emit_terminal_closed(const std::string& id) {
  if (auto heard = observer(); heard.closed) heard.closed(id);
  emit(TerminalClosed{id});
}

void AppTerminalEventSink::emit_terminal_title_changed(const std::string& id,
                                                       const std::string& title) {
  emit(TerminalTitleChanged{id, title});
}

}  // namespace vesk::desktop::terminal
