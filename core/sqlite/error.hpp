// The error of every SQLite call made through this layer: SQLite's extended result code and
// its own message text.
#pragma once

#include <stdexcept>
#include <string>

struct sqlite3;

namespace vesk::core::sqlite {

class Error : public std::runtime_error {
 public:
  Error(int code, const std::string& message) : std::runtime_error(message), code_(code) {}

  // The extended result code (SQLITE_BUSY_SNAPSHOT, SQLITE_CONSTRAINT_UNIQUE, ...).
  int code() const { return code_; }
  // The primary result code: the low byte of the extended one (SQLITE_NOTADB, SQLITE_BUSY, ...).
  int primary_code() const { return code_ & 0xff; }

  // The connection's last error, as SQLite reports it after a failed call.
  static Error from_connection(sqlite3* db, int fallback_code);

 private:
  int code_;
};

}  // namespace vesk::core::sqlite
