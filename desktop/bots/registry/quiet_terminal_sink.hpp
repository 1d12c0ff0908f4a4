// For tests of bot commands on a real terminal manager: a terminal event sink that drops every
// event.
#pragma once

#include <optional>
#include <string>

#include "desktop/terminal/terminal_event_sink.hpp"

namespace vesk::desktop::bots {

class QuietSink : public terminal::TerminalEventSink {
 public:
  void send_terminal_output(const std::string&, uint32_t, std::string) override {}
  void emit_terminal_created(const terminal::TerminalInfo&) override {}
  void emit_terminal_exit(const std::string&, std::optional<int32_t>) override {}
  void emit_terminal_exit_reconnectable(const std::string&, std::optional<int32_t>) override {}
  void emit_agent_status_changed(const std::string&, std::optional<terminal::HarnessId>,
                                 std::optional<terminal::AgentStatus>) override {}
  void agent_session_id_seen(const std::string&, terminal::HarnessId, const std::string&) override {
  }
  void emit_terminal_closed(const std::string&) override {}
  void emit_terminal_title_changed(const std::string&, const std::string&) override {}
};

}  // namespace vesk::desktop::bots
