#include "desktop/agents/session_recorder.hpp"

#include "desktop/agents/title_followers.hpp"
#include "desktop/persistence/terminal_sessions.hpp"

namespace vesk::desktop::agents {
namespace {

// Runs one statement of the recorder's own; its failure is dropped on purpose, so the event
// still reaches the wrapped sink.
template <class Body>
void quietly(Body&& body) {
  try {
    body();
  } catch (const persistence::AppDatabaseError&) {
  }
}

}  // namespace

SessionRecorder::SessionRecorder(std::shared_ptr<SessionEventSink> inner,
                                 std::shared_ptr<persistence::AppDatabase> database,
                                 std::shared_ptr<CodexTitlesHolder> codex_titles)
    : inner_(std::move(inner)),
      database_(std::move(database)),
      codex_titles_(std::move(codex_titles)) {}

SessionRecorder::~SessionRecorder() {
  std::unordered_map<std::string, std::unique_ptr<TitleFollower>> followers;
  {
    std::lock_guard<std::mutex> held(followers_mutex_);
    followers.swap(followers_);
  }
}

void SessionRecorder::emit_terminal_exit(const std::string& id, std::optional<int32_t> exit_code) {
  quietly([&] { persistence::record_session_exit(*database_, id, exit_code); });
  stop_follower(id);
  inner_->emit_terminal_exit(id, exit_code);
}

void SessionRecorder::emit_terminal_exit_reconnectable(const std::string& id,
                                                       std::optional<int32_t> exit_code) {
  // Each runs whatever became of the other: a failed mark still ends the row.
  quietly([&] { persistence::mark_open_at_quit(*database_, id); });
  quietly([&] { persistence::record_session_exit(*database_, id, exit_code); });
  stop_follower(id);
  inner_->emit_terminal_exit_reconnectable(id, exit_code);
}

void SessionRecorder::emit_terminal_process_lost(const std::string& id) {
  quietly([&] { persistence::record_session_exit(*database_, id, std::nullopt); });
  stop_follower(id);
  inner_->emit_terminal_process_lost(id);
}

void SessionRecorder::emit_agent_status_changed(const std::string& id,
                                                std::optional<HarnessId> harness,
                                                std::optional<AgentStatus> status) {
  if (harness) {
    quietly([&] {
      persistence::set_session_harness(*database_, id, core::agents::harness_key(*harness));
    });
  }
  inner_->emit_agent_status_changed(id, harness, status);
}

void SessionRecorder::agent_session_id_seen(const std::string& id, HarnessId harness,
                                            const std::string& resume_id) {
  quietly([&] { persistence::set_session_resume_id(*database_, id, resume_id); });
  stop_follower(id);
  follow_agent_titles(*this, id, harness, resume_id);
  inner_->agent_session_id_seen(id, harness, resume_id);
}

void SessionRecorder::emit_terminal_closed(const std::string& id) {
  stop_follower(id);
  inner_->emit_terminal_closed(id);
}

void SessionRecorder::emit_terminal_title_changed(const std::string& id, const std::string& title) {
  inner_->emit_terminal_title_changed(id, title);
}

void SessionRecorder::set_follower(const std::string& id, std::unique_ptr<TitleFollower> follower) {
  std::unique_ptr<TitleFollower> replaced;
  {
    std::lock_guard<std::mutex> held(followers_mutex_);
    auto at = followers_.find(id);
    if (at != followers_.end()) {
      replaced = std::move(at->second);
      if (follower) {
        at->second = std::move(follower);
      } else {
        followers_.erase(at);
      }
    } else if (follower) {
      followers_.emplace(id, std::move(follower));
    }
  }
}

bool SessionRecorder::has_follower(const std::string& id) const {
  std::lock_guard<std::mutex> held(followers_mutex_);
  return followers_.count(id) != 0;
}

}  // namespace vesk::desktop::agents
