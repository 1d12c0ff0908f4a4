#include "core/sqlite/error.hpp"

#include <sqlite3.h>

namespace vesk::core::sqlite {

Error Error::from_connection(sqlite3* db, int fallback_code) {
  if (db == nullptr) return Error(fallback_code, sqlite3_errstr(fallback_code));
  int code = sqlite3_extended_errcode(db);
  // The connection's last code can be older than the failure at hand (a step that failed
  // with SQLITE_MISUSE leaves it untouched); the code of the failed call wins then.
  if ((code & 0xff) != (fallback_code & 0xff)) {
    return Error(fallback_code, sqlite3_errstr(fallback_code));
  }
  return Error(code, sqlite3_errmsg(db));
}

}  // namespace vesk::core::sqlite
