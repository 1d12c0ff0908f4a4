// One SQLite connection, closed when the object goes. Not safe to use from two threads at once:
// whoever shares a connection serialises its use (the connection is opened without SQLite's own
// mutex unless the caller asks for it).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/sqlite/statement.hpp"

struct sqlite3;

namespace vesk::core::sqlite {

struct OpenOptions {
  bool read_only = false;
  bool create = true;       // create the file when it is missing (ignored when read-only)
  bool uri = false;         // accept "file:" URIs as the file name
  bool full_mutex = false;  // SQLite's per-connection mutex; off: the caller serialises use
  bool no_follow = false;   // refuse a path with a symbolic link in any of its components
};

class Connection {
 public:
  // Opens the file; fails with the open's error (the connection is closed again).
  static Connection open(const std::filesystem::path& path, const OpenOptions& options = {});

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  void set_busy_timeout(std::chrono::milliseconds timeout);

  // Runs a batch of statements separated by semicolons, one after the other; stops at the first
  // failure.
  void exec(std::string_view sql);
  Statement prepare(std::string_view sql);

  // Prepares, binds ?1, ?2, ... and runs one statement to its end; returns the rows changed.
  template <class... Args>
  int64_t execute(std::string_view sql, const Args&... args) {
    Statement statement = prepare(sql);
    statement.bind_all(args...);
    return statement.execute();
  }

  // The first column of the first row of a query as an integer (the query must answer a row).
  int64_t query_int64(std::string_view sql);

  // SQLite's user_version of the main database, as stored (a signed 32-bit number).
  int64_t user_version();
  void set_user_version(int64_t version);

  bool in_transaction() const;
  int64_t changes() const;
  sqlite3* native() const { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}

  sqlite3* db_ = nullptr;
};

}  // namespace vesk::core::sqlite
