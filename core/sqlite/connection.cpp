#include "core/sqlite/connection.hpp"

#include <sqlite3.h>

#include <utility>

#include "core/sqlite/error.hpp"

namespace vesk::core::sqlite {

Connection Connection::open(const std::filesystem::path& path, const OpenOptions& options) {
  int flags = options.read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  if (options.create && !options.read_only) flags |= SQLITE_OPEN_CREATE;
  if (options.uri) flags |= SQLITE_OPEN_URI;
  if (options.no_follow) flags |= SQLITE_OPEN_NOFOLLOW;
  flags |= options.full_mutex ? SQLITE_OPEN_FULLMUTEX : SQLITE_OPEN_NOMUTEX;

  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    Error error = Error::from_connection(db, rc);
    sqlite3_close_v2(db);
    throw error;
  }
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Connection::~Connection() {
  sqlite3_close_v2(db_);
}

void Connection::set_busy_timeout(std::chrono::milliseconds timeout) {
  int rc = sqlite3_busy_timeout(db_, static_cast<int>(timeout.count()));
  if (rc != SQLITE_OK) throw Error::from_connection(db_, rc);
}

void Connection::exec(std::string_view sql) {
  std::string text(sql);
  char* message = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    std::string reason = message != nullptr ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    int code = sqlite3_extended_errcode(db_);
    throw Error((code & 0xff) == (rc & 0xff) ? code : rc, reason);
  }
}

Statement Connection::prepare(std::string_view sql) {
  return Statement(db_, sql);
}

int64_t Connection::query_int64(std::string_view sql) {
  Statement statement = prepare(sql);
  if (!statement.step()) throw Error(SQLITE_MISUSE, "the query answered no row");
  return statement.int64(0);
}

int64_t Connection::user_version() {
  return query_int64("PRAGMA user_version");
}

void Connection::set_user_version(int64_t version) {
  exec("PRAGMA user_version = " + std::to_string(version));
}

bool Connection::in_transaction() const {
  return sqlite3_get_autocommit(db_) == 0;
}

int64_t Connection::changes() const {
  return sqlite3_changes64(db_);
}

}  // namespace vesk::core::sqlite
