#include "desktop/terminal/recording_event_sink.hpp"

namespace vesk::desktop::terminal {

void RecordingEventSink::send_terminal_output(const std::string& id, uint32_t seq,
                                              std::string bytes) {
  inner_->send_terminal_output(id, seq, std::move(bytes));
}

void RecordingEventSink::send_terminal_input_failure(const std::string& id, std::string text) {
  inner_->send_terminal_input_failure(id, std::move(text));
}

void RecordingEventSink::send_terminal_screen(const std::string& id, uint32_t seq,
                                              std::string bytes) {
  inner_->send_terminal_screen(id, seq, std::move(bytes));
}

void RecordingEventSink::emit_terminal_exit(const std::string& id, std::optional<int32_t> code) {
  recorder_->emit_terminal_exit(id, code);
}

void RecordingEventSink::emit_terminal_exit_reconnectable(const std::string& id,
                                                          std::optional<int32_t> code) {
  recorder_->emit_terminal_exit_reconnectable(id, code);
}

void RecordingEventSink::emit_terminal_process_lost(const std::string& id) {
  recorder_->emit_terminal_process_lost(id);
}

void RecordingEventSink::emit_agent_status_changed(const std::string& id,
                                                   std::optional<HarnessId> harness,
                                                   std::optional<AgentStatus> status) {
  recorder_->emit_agent_status_changed(id, harness, status);
}

void RecordingEventSink::agent_session_id_seen(const std::string& id, HarnessId harness,
                                               const std::string& resume_id) {
  recorder_->agent_session_id_seen(id, harness, resume_id);
}

void RecordingEventSink::emit_terminal_created(const TerminalInfo& info) {
  inner_->emit_terminal_created(info);
}

void RecordingEventSink::emit_terminal_closed(const std::string& id) {
  recorder_->emit_terminal_closed(id);
}

void RecordingEventSink::emit_terminal_title_changed(const std::string& id,
                                                     const std::string& title) {
  recorder_->emit_terminal_title_changed(id, title);
}

}  // namespace vesk::desktop::terminal
