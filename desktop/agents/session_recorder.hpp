// The session recorder: a wrapper around the terminal event sink that writes what it hears into
// the session's terminal_sessions row (exit, harness, resume id) and starts and stops the
// following of the agent's conversation title. It always forwards each event to the wrapped
// sink, also when its own statement failed, so the front end hears of exits and status changes
// when the database is unavailable.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "desktop/agents/codex_endpoint.hpp"
#include "desktop/agents/session_event_sink.hpp"
#include "desktop/persistence/app_database.hpp"

namespace vesk::desktop::agents {

// One session's title follower; dropping it ends the follow.
class TitleFollower {
 public:
  virtual ~TitleFollower() = default;
};

// The Codex folder and executable, shared by the terminal manager and the recorder; set once
// when known. Until then no command is rewritten and no Codex title is followed.
class CodexTitlesHolder {
 public:
  void set(CodexTitles titles) {
    std::lock_guard<std::mutex> held(mutex_);
    if (!titles_) titles_ = std::move(titles);
  }
  std::optional<CodexTitles> get() const {
    std::lock_guard<std::mutex> held(mutex_);
    return titles_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<CodexTitles> titles_;
};

class SessionRecorder : public SessionEventSink,
                        public std::enable_shared_from_this<SessionRecorder> {
 public:
  SessionRecorder(std::shared_ptr<SessionEventSink> inner,
                  std::shared_ptr<persistence::AppDatabase> database,
                  std::shared_ptr<CodexTitlesHolder> codex_titles);
  ~SessionRecorder() override;

  void emit_terminal_exit(const std::string& id, std::optional<int32_t> exit_code) override;
  void emit_terminal_exit_reconnectable(const std::string& id,
                                        std::optional<int32_t> exit_code) override;
  void emit_terminal_process_lost(const std::string& id) override;
  void emit_agent_status_changed(const std::string& id, std::optional<HarnessId> harness,
                                 std::optional<AgentStatus> status) override;
  void agent_session_id_seen(const std::string& id, HarnessId harness,
                             const std::string& resume_id) override;
  void emit_terminal_closed(const std::string& id) override;
  void emit_terminal_title_changed(const std::string& id, const std::string& title) override;

  const std::shared_ptr<SessionEventSink>& inner() const { return inner_; }
  const std::shared_ptr<persistence::AppDatabase>& database() const { return database_; }
  const std::shared_ptr<CodexTitlesHolder>& codex_titles() const { return codex_titles_; }

  // Stores `follower` for `id` (none removes the entry); the replaced one is dropped after the
  // table's lock is released.
  void set_follower(const std::string& id, std::unique_ptr<TitleFollower> follower);
  bool has_follower(const std::string& id) const;

 private:
  void stop_follower(const std::string& id) { set_follower(id, nullptr); }

  std::shared_ptr<SessionEventSink> inner_;
  std::shared_ptr<persistence::AppDatabase> database_;
  std::shared_ptr<CodexTitlesHolder> codex_titles_;
  mutable std::mutex followers_mutex_;
  std::unordered_map<std::string, std::unique_ptr<TitleFollower>> followers_;
};

}  // namespace vesk::desktop::agents
