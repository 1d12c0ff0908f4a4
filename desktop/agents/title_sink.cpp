#include "desktop/agents/title_sink.hpp"

#include "desktop/persistence/terminal_sessions.hpp"

namespace vesk::desktop::agents {

void TitleSink::offer(const std::string& title) const {
  bool changed = false;
  try {
    changed = persistence::set_agent_title(*database, session_id, resume_id, title);
  } catch (const persistence::AppDatabaseError&) {
    return;
  }
  if (changed) sink->emit_terminal_title_changed(session_id, title);
}

}  // namespace vesk::desktop::agents
