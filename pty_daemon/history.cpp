#include "pty_daemon/history.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <limits>

#include "pty_daemon/error.hpp"

namespace vesk::pty_daemon {
namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS outside_sessions ("
    "id TEXT PRIMARY KEY, cwd TEXT NOT NULL, program TEXT NOT NULL, created_at INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS events ("
    "seq INTEGER PRIMARY KEY AUTOINCREMENT, session TEXT NOT NULL, harness TEXT NOT NULL,"
    " payload TEXT NOT NULL, received_at INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS events_by_session ON events (session);";

DaemonError db_error(sqlite3* db) {
  return DaemonError(DaemonError::Kind::Database, sqlite3_errmsg(db));
}

// One prepared statement, finalized at the end of its scope.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) throw db_error(db);
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, const std::string& text) {
    check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                            SQLITE_TRANSIENT));
    return *this;
  }
  Statement& bind(int index, int64_t value) {
    check(sqlite3_bind_int64(stmt_, index, value));
    return *this;
  }
  // True while a row is available.
  bool step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw db_error(db_);
  }
  std::string text(int column) const {
    const auto* p = sqlite3_column_text(stmt_, column);
    return p ? std::string(reinterpret_cast<const char*>(p),
                           static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
             : std::string();
  }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) throw db_error(db_);
  }
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

void exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw db_error(db);
}

}  // namespace

int64_t unix_now_secs() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  if (secs < 0) return 0;
  return static_cast<int64_t>(secs);
}

TerminalHistory::~TerminalHistory() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

TerminalHistory open_history_db(const std::filesystem::path& folder, std::optional<int64_t> now) {
  const std::filesystem::path path = folder / kHistoryFileName;
  const std::string& native = path.native();
  if (native.find('\0') != std::string::npos) {
    throw DaemonError(DaemonError::Kind::Database, "the history path holds a NUL byte");
  }
  // The file holds hook payloads: it is private to its owner, also when it existed before.
  const int fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw os_error("could not open " + native, errno);
  const bool private_mode = ::fchmod(fd, 0600) == 0;
  const int saved = errno;
  ::close(fd);
  if (!private_mode) throw os_error("could not make " + native + " private", saved);

  sqlite3* raw = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                    SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(native.c_str(), &raw, flags, nullptr) != SQLITE_OK) {
    DaemonError error = raw ? db_error(raw) : DaemonError(DaemonError::Kind::Database, "out of memory");
    sqlite3_close_v2(raw);
    throw error;
  }
  TerminalHistory history(raw);
  sqlite3_busy_timeout(raw, 2000);
  exec(raw, kSchema);
  const int64_t clock = now.value_or(unix_now_secs());
  Statement prune(raw, "DELETE FROM events WHERE received_at < ?1");
  prune.bind(1, clock - kEventRetentionSecs).step();
  return history;
}

void record_pending_event(TerminalHistory& history, const std::string& session,
                          const std::string& harness, const std::string& payload,
                          std::optional<int64_t> now) {
  Statement insert(history.handle(),
                   "INSERT INTO events (session, harness, payload, received_at)"
                   " VALUES (?1, ?2, ?3, ?4)");
  insert.bind(1, session).bind(2, harness).bind(3, payload).bind(4, now.value_or(unix_now_secs()));
  insert.step();
}

std::vector<PendingEvent> take_session_events(TerminalHistory& history,
                                              const std::string& session) {
  sqlite3* db = history.handle();
  exec(db, "BEGIN IMMEDIATE");
  try {
    std::vector<PendingEvent> events;
    {
      Statement select(db, "SELECT harness, payload FROM events WHERE session = ?1 ORDER BY seq");
      select.bind(1, session);
      while (select.step()) events.push_back(PendingEvent{select.text(0), select.text(1)});
    }
    Statement remove(db, "DELETE FROM events WHERE session = ?1");
    remove.bind(1, session).step();
    exec(db, "COMMIT");
    return events;
  } catch (...) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

void upsert_outside_session(TerminalHistory& history, const std::string& id,
                            const std::string& cwd, const std::string& program,
                            std::optional<int64_t> now) {
  Statement upsert(history.handle(),
                   "INSERT OR REPLACE INTO outside_sessions (id, cwd, program, created_at)"
                   " VALUES (?1, ?2, ?3, ?4)");
  upsert.bind(1, id).bind(2, cwd).bind(3, program).bind(4, now.value_or(unix_now_secs()));
  upsert.step();
}

void delete_outside_session(TerminalHistory& history, const std::string& id) {
  Statement remove(history.handle(), "DELETE FROM outside_sessions WHERE id = ?1");
  remove.bind(1, id).step();
}

std::vector<OutsideSession> list_outside_rows(TerminalHistory& history) {
  Statement select(history.handle(),
                   "SELECT id, cwd, program FROM outside_sessions ORDER BY created_at, id");
  std::vector<OutsideSession> rows;
  while (select.step()) rows.push_back(OutsideSession{select.text(0), select.text(1), select.text(2)});
  return rows;
}

}  // namespace vesk::pty_daemon
