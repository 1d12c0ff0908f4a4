#include "pty_daemon/history.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "core/fs/unix_secs.hpp"
#include "core/sqlite/error.hpp"
#include "core/sqlite/transaction.hpp"
#include "pty_daemon/error.hpp"

namespace vesk::pty_daemon {
namespace {
namespace sqlite = vesk::core::sqlite;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS outside_sessions ("
    "id TEXT PRIMARY KEY, cwd TEXT NOT NULL, program TEXT NOT NULL, created_at INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS events ("
    "seq INTEGER PRIMARY KEY AUTOINCREMENT, session TEXT NOT NULL, harness TEXT NOT NULL,"
    " payload TEXT NOT NULL, received_at INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS events_by_session ON events (session);";

// Runs `work`, turning a database failure into the daemon's error with SQLite's text.
template <class Work>
auto database(Work work) -> decltype(work()) {
  try {
    return work();
  } catch (const sqlite::Error& e) {
    throw DaemonError(DaemonError::Kind::Database, e.what());
  }
}

}  // namespace

TerminalHistory open_history_db(const std::filesystem::path& folder, std::optional<int64_t> now) {
  const std::filesystem::path path = folder / kHistoryFileName;
  // The file holds hook payloads: it is private to its owner, also when it existed before.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw os_error("could not open " + path.string(), errno);
  const bool private_mode = ::fchmod(fd, 0600) == 0;
  const int saved = errno;
  ::close(fd);
  if (!private_mode) throw os_error("could not make " + path.string() + " private", saved);
  return database([&] {
    TerminalHistory history{sqlite::Connection::open(path, {.uri = true})};
    history.db.set_busy_timeout(std::chrono::seconds(2));
    history.db.exec(kSchema);
    history.db.execute("DELETE FROM events WHERE received_at < ?1",
                       now.value_or(core::fs::unix_seconds_now()) - kEventRetentionSecs);
    return history;
  });
}

void record_pending_event(TerminalHistory& history, const std::string& session,
                          const std::string& harness, const std::string& payload,
                          std::optional<int64_t> now) {
  database([&] {
    history.db.execute(
        "INSERT INTO events (session, harness, payload, received_at) VALUES (?1, ?2, ?3, ?4)",
        session, harness, payload, now.value_or(core::fs::unix_seconds_now()));
  });
}

std::vector<PendingEvent> take_session_events(TerminalHistory& history,
                                              const std::string& session) {
  return database([&] {
    sqlite::Transaction transaction(history.db);
    std::vector<PendingEvent> events;
    sqlite::Statement select =
        history.db.prepare("SELECT harness, payload FROM events WHERE session = ?1 ORDER BY seq");
    select.bind_all(session);
    while (select.step()) events.push_back(PendingEvent{select.text(0), select.text(1)});
    history.db.execute("DELETE FROM events WHERE session = ?1", session);
    transaction.commit();
    return events;
  });
}

void upsert_outside_session(TerminalHistory& history, const std::string& id,
                            const std::string& cwd, const std::string& program,
                            std::optional<int64_t> now) {
  database([&] {
    history.db.execute(
        "INSERT OR REPLACE INTO outside_sessions (id, cwd, program, created_at)"
        " VALUES (?1, ?2, ?3, ?4)",
        id, cwd, program, now.value_or(core::fs::unix_seconds_now()));
  });
}

void delete_outside_session(TerminalHistory& history, const std::string& id) {
  database([&] { history.db.execute("DELETE FROM outside_sessions WHERE id = ?1", id); });
}

std::vector<OutsideSession> list_outside_rows(TerminalHistory& history) {
  return database([&] {
    sqlite::Statement select = history.db.prepare(
        "SELECT id, cwd, program FROM outside_sessions ORDER BY created_at, id");
    std::vector<OutsideSession> rows;
    while (select.step()) {
      rows.push_back(OutsideSession{select.text(0), select.text(1), select.text(2)});
    }
    return rows;
  });
}

}  // namespace vesk::pty_daemon
