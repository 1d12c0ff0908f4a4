// A transaction that rolls back unless committed. Write transactions begin with
// BEGIN IMMEDIATE: the write lock is taken at the start, where the busy timeout can wait for it,
// instead of on the first write, where a reader that must upgrade fails with SQLITE_BUSY at once.
#pragma once

#include "core/sqlite/connection.hpp"

namespace vesk::core::sqlite {

class Transaction {
 public:
  enum class Mode { Immediate, Deferred };

  explicit Transaction(Connection& connection, Mode mode = Mode::Immediate);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  // Rolls back when neither committed nor rolled back; never throws.
  ~Transaction();

  void commit();
  void rollback();

 private:
  Connection& connection_;
  bool open_ = true;
};

}  // namespace vesk::core::sqlite
