// Operations on the worktree_meta table.
#include "core/fs/unix_secs.hpp"
#include "desktop/persistence/project_tables.hpp"

namespace vesk::desktop::persistence {

using core::sqlite::Connection;
using core::sqlite::Statement;

std::map<std::string, std::string> list_worktree_meta(AppDatabase& db) {
  return db.run([](Connection& c) {
    Statement rows = c.prepare("SELECT path, base_ref FROM worktree_meta");
    std::map<std::string, std::string> refs;
    while (rows.step()) refs.emplace(rows.text(0), rows.text(1));
    return refs;
  });
}

void upsert_worktree_meta(AppDatabase& db, std::string_view path, std::string_view base_ref) {
  db.run([&](Connection& c) {
    c.execute(
        "INSERT INTO worktree_meta (path, base_ref, created_at) VALUES (?1, ?2, ?3) "
        "ON CONFLICT(path) DO UPDATE SET base_ref = excluded.base_ref",
        path, base_ref, core::fs::unix_seconds_now());
  });
}

void delete_worktree_meta(AppDatabase& db, std::string_view path) {
  db.run([&](Connection& c) { c.execute("DELETE FROM worktree_meta WHERE path = ?1", path); });
}

}  // namespace vesk::desktop::persistence
