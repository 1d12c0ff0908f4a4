#include "core/sqlite/statement.hpp"

#include <sqlite3.h>

#include <limits>
#include <utility>

#include "core/sqlite/error.hpp"

namespace vesk::core::sqlite {
namespace {

std::string_view type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "integer";
    case SQLITE_FLOAT:
      return "real";
    case SQLITE_TEXT:
      return "text";
    case SQLITE_BLOB:
      return "blob";
    default:
      return "null";
  }
}

}  // namespace

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, &tail);
  if (rc != SQLITE_OK) {
    Error error = Error::from_connection(db, rc);
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    throw error;
  }
  if (stmt_ == nullptr) throw Error(SQLITE_MISUSE, "the SQL text holds no statement");
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

void Statement::check_bind(int rc) const {
  if (rc != SQLITE_OK) throw Error::from_connection(db_, rc);
}

void Statement::bind(int index, std::nullptr_t) {
  check_bind(sqlite3_bind_null(stmt_, index));
}

void Statement::bind(int index, std::string_view text) {
  check_bind(
      sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

void Statement::bind(int index, UnownedText text) {
  check_bind(sqlite3_bind_text64(stmt_, index, text.text.data(), text.text.size(), SQLITE_STATIC,
                                 SQLITE_UTF8));
}

void Statement::bind(int index, double value) {
  check_bind(sqlite3_bind_double(stmt_, index, value));
}

void Statement::bind_int64(int index, int64_t value) {
  check_bind(sqlite3_bind_int64(stmt_, index, value));
}

void Statement::bind_blob(int index, std::span<const uint8_t> bytes) {
  check_bind(sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Error error = Error::from_connection(db_, rc);
  sqlite3_reset(stmt_);
  throw error;
}

int64_t Statement::execute() {
  while (step()) {
  }
  return sqlite3_changes64(db_);
}

void Statement::reset() {
  sqlite3_reset(stmt_);
}

int Statement::column_count() const {
  return sqlite3_column_count(stmt_);
}

bool Statement::is_null(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

void Statement::fail_type(int column, std::string_view expected) const {
  const char* name = sqlite3_column_name(stmt_, column);
  std::string message = "invalid column type ";
  message += type_name(sqlite3_column_type(stmt_, column));
  message += " at index " + std::to_string(column);
  message += ", name: ";
  message += name != nullptr ? name : "?";
  message += " (expected ";
  message += expected;
  message += ")";
  throw Error(SQLITE_MISMATCH, message);
}

void Statement::expect_type(int column, int type) const {
  if (column < 0 || column >= column_count()) {
    throw Error(SQLITE_RANGE, "column index " + std::to_string(column) + " out of range");
  }
  if (sqlite3_column_type(stmt_, column) != type) fail_type(column, type_name(type));
}

std::string Statement::text(int column) const {
  expect_type(column, SQLITE_TEXT);
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return std::string(data, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::optional<std::string> Statement::optional_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return text(column);
}

int64_t Statement::int64(int column) const {
  expect_type(column, SQLITE_INTEGER);
  return sqlite3_column_int64(stmt_, column);
}

std::optional<int64_t> Statement::optional_int64(int column) const {
  if (is_null(column)) return std::nullopt;
  return int64(column);
}

int32_t Statement::int32(int column) const {
  int64_t value = int64(column);
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
    fail_type(column, "a 32-bit integer");
  }
  return static_cast<int32_t>(value);
}

std::optional<int32_t> Statement::optional_int32(int column) const {
  if (is_null(column)) return std::nullopt;
  return int32(column);
}

uint32_t Statement::uint32(int column) const {
  int64_t value = int64(column);
  if (value < 0 || value > std::numeric_limits<uint32_t>::max()) {
    fail_type(column, "an unsigned 32-bit integer");
  }
  return static_cast<uint32_t>(value);
}

bool Statement::flag(int column) const {
  return int64(column) != 0;
}

double Statement::real(int column) const {
  int type = sqlite3_column_type(stmt_, column);
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) expect_type(column, SQLITE_FLOAT);
  return sqlite3_column_double(stmt_, column);
}

std::vector<uint8_t> Statement::blob(int column) const {
  expect_type(column, SQLITE_BLOB);
  const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
  return std::vector<uint8_t>(data, data + sqlite3_column_bytes(stmt_, column));
}

}  // namespace vesk::core::sqlite
