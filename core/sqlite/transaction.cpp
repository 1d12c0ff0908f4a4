#include "core/sqlite/transaction.hpp"

#include <sqlite3.h>

namespace vesk::core::sqlite {

Transaction::Transaction(Connection& connection, Mode mode) : connection_(connection) {
  connection_.exec(mode == Mode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
}

Transaction::~Transaction() {
  // A failed statement can have ended the transaction already (SQLite rolls back on some
  // errors by itself); ROLLBACK then has nothing to do and its error is of no interest.
  if (open_ && connection_.in_transaction()) {
    sqlite3_exec(connection_.native(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

void Transaction::commit() {
  connection_.exec("COMMIT");
  open_ = false;
}

void Transaction::rollback() {
  open_ = false;
  if (connection_.in_transaction()) connection_.exec("ROLLBACK");
}

}  // namespace vesk::core::sqlite
