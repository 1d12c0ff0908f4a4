// The terminal manager's sink when it has an app database: the session reports go through the
// session recorder (which writes them into the session's terminal_sessions row and then passes
// them on to `inner`); output and creation go to `inner` directly, as the recorder has nothing to
// store of them.
#pragma once

#include <memory>

#include "desktop/agents/session_recorder.hpp"
#include "desktop/terminal/terminal_event_sink.hpp"

namespace vesk::desktop::terminal {

class RecordingEventSink : public TerminalEventSink {
 public:
  // `recorder` must wrap `inner`.
  RecordingEventSink(std::shared_ptr<agents::SessionRecorder> recorder,
                     std::shared_ptr<TerminalEventSink> inner)
      : recorder_(std::move(recorder)), inner_(std::move(inner)) {}

  void send_terminal_output(const std::string& id, uint32_t seq, std::string bytes) override;
  void send_terminal_screen(const std::string& id, uint32_t seq, std::string bytes) override;
  void send_terminal_input_failure(const std::string& id, std::string text) override;
  void emit_terminal_exit(const std::string& id, std::optional<int32_t> code) override;
  void emit_terminal_exit_reconnectable(const std::string& id,
                                        std::optional<int32_t> code) override;
  void emit_terminal_process_lost(const std::string& id) override;
  void emit_agent_status_changed(const std::string& id, std::optional<HarnessId> harness,
                                 std::optional<AgentStatus> status) override;
  void agent_session_id_seen(const std::string& id, HarnessId harness,
                             const std::string& resume_id) override;
  void emit_terminal_created(const TerminalInfo& info) override;
  void emit_terminal_closed(const std::string& id) override;
  void emit_terminal_title_changed(const std::string& id, const std::string& title) override;

  const std::shared_ptr<agents::SessionRecorder>& recorder() const { return recorder_; }

 private:
  std::shared_ptr<agents::SessionRecorder> recorder_;
  std::shared_ptr<TerminalEventSink> inner_;
};

}  // namespace vesk::desktop::terminal
