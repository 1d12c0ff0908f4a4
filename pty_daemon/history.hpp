// The daemon's history database, `terminal-history.db` in the daemon folder: hook events that did
// not reach the desktop program, kept until taken (or 7 days), and sessions started outside the
// program, kept until adopted or found ended.
//
// One connection, used by one thread at a time (the daemon holds its history lock around every
// call). Failures are `DaemonError` of kind Database carrying SQLite's text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/sqlite/connection.hpp"
#include "pty_daemon/records.hpp"

namespace vesk::pty_daemon {

inline constexpr const char* kHistoryFileName = "terminal-history.db";
inline constexpr int64_t kEventRetentionSecs = 604800;

struct TerminalHistory {
  core::sqlite::Connection db;
};

// Opens (creating at mode 0600) the database in `folder`, applies the schema and deletes events
// older than 7 days. `now` overrides the clock (whole seconds since 1970) for tests.
TerminalHistory open_history_db(const std::filesystem::path& folder,
                                std::optional<int64_t> now = std::nullopt);

void record_pending_event(TerminalHistory& history, const std::string& session,
                          const std::string& harness, const std::string& payload,
                          std::optional<int64_t> now = std::nullopt);

// The session's events in arrival order; they are deleted in the same transaction.
std::vector<PendingEvent> take_session_events(TerminalHistory& history, const std::string& session);

void upsert_outside_session(TerminalHistory& history, const std::string& id,
                            const std::string& cwd, const std::string& program,
                            std::optional<int64_t> now = std::nullopt);

void delete_outside_session(TerminalHistory& history, const std::string& id);

// Every outside-session row, ordered by creation time, then id.
std::vector<OutsideSession> list_outside_rows(TerminalHistory& history);

}  // namespace vesk::pty_daemon
