// One prepared statement: parameters bound by position (1-based, as in the SQL text's ?1, ?2),
// rows read column by column with strict types. A column read as a type it does not hold fails
// with SQLITE_MISMATCH instead of converting silently; the optional readers also take NULL.
//
// A statement belongs to the connection that prepared it and must not outlive it.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vesk::core::sqlite {

// Text bound without a copy: it must stay alive and unchanged until the statement is done with
// it (stepped to its end or reset), as for a value of megabytes that is bound and run at once.
struct UnownedText {
  std::string_view text;
};

class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  void bind(int index, std::nullptr_t);
  void bind(int index, std::nullopt_t) { bind(index, nullptr); }
  void bind(int index, std::string_view text);
  void bind(int index, UnownedText text);
  void bind(int index, double value);
  // Integers and flags (true is 1, false is 0).
  template <std::integral T>
  void bind(int index, T value) {
    bind_int64(index, static_cast<int64_t>(value));
  }
  template <class T>
  void bind(int index, const std::optional<T>& value) {
    if (value) {
      bind(index, *value);
    } else {
      bind(index, nullptr);
    }
  }
  void bind_blob(int index, std::span<const uint8_t> bytes);

  // Binds the arguments to ?1, ?2, ... in order.
  template <class... Args>
  Statement& bind_all(const Args&... args) {
    int index = 0;
    (bind(++index, args), ...);
    return *this;
  }

  // Runs the statement to its next row: true when a row is there to read, false when done.
  bool step();
  // Runs the statement to the end, ignoring rows; returns the number of rows changed.
  int64_t execute();
  // Makes the statement ready to run again; the bound values stay.
  void reset();

  int column_count() const;
  bool is_null(int column) const;
  std::string text(int column) const;
  std::optional<std::string> optional_text(int column) const;
  int64_t int64(int column) const;
  std::optional<int64_t> optional_int64(int column) const;
  // A 32-bit integer; a value outside that range fails like a type mismatch.
  int32_t int32(int column) const;
  std::optional<int32_t> optional_int32(int column) const;
  // An unsigned 32-bit integer; a value outside that range fails like a type mismatch.
  uint32_t uint32(int column) const;
  // An integer column read as a flag: any value other than 0 is true.
  bool flag(int column) const;
  double real(int column) const;
  std::vector<uint8_t> blob(int column) const;

  sqlite3_stmt* native() const { return stmt_; }

 private:
  void bind_int64(int index, int64_t value);
  void check_bind(int rc) const;
  void expect_type(int column, int type) const;
  [[noreturn]] void fail_type(int column, std::string_view expected) const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace vesk::core::sqlite
