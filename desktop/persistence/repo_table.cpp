// Operations on the repos table.
#include <sqlite3.h>

#include "core/fs/unix_secs.hpp"
#include "core/sqlite/error.hpp"
#include "core/sqlite/transaction.hpp"
#include "desktop/persistence/project_tables.hpp"
#include "desktop/persistence/row_readers.hpp"

namespace vesk::desktop::persistence {

using core::sqlite::Connection;
using core::sqlite::Statement;
using core::sqlite::Transaction;

namespace {

constexpr std::string_view kInsertRepo =
    "INSERT INTO repos (id, name, path, folder_id, created_at) VALUES (?1, ?2, ?3, ?4, ?5)";

}  // namespace

std::vector<Repo> list_repo_rows(AppDatabase& db) {
  return db.run([](Connection& c) {
    Statement rows =
        c.prepare("SELECT id, name, path, folder_id FROM repos ORDER BY created_at, rowid");
    std::vector<Repo> repos;
    while (rows.step()) repos.push_back(read_repo_row(rows));
    return repos;
  });
}

std::optional<Repo> find_repo(AppDatabase& db, std::string_view id) {
  return db.run([&](Connection& c) -> std::optional<Repo> {
    Statement row = c.prepare("SELECT id, name, path, folder_id FROM repos WHERE id = ?1");
    row.bind_all(id);
    if (!row.step()) return std::nullopt;
    return read_repo_row(row);
  });
}

bool delete_repo(AppDatabase& db, std::string_view id) {
  return db.run(
      [&](Connection& c) { return c.execute("DELETE FROM repos WHERE id = ?1", id) > 0; });
}

bool set_repo_folder(AppDatabase& db, std::string_view id,
                     const std::optional<std::string>& folder_id) {
  return db.run([&](Connection& c) {
    return c.execute("UPDATE repos SET folder_id = ?2 WHERE id = ?1", id, folder_id) > 0;
  });
}

Repo upsert_repo_by_path(AppDatabase& db, const Repo& repo) {
  return db.run([&](Connection& c) {
    Transaction transaction(c);
    c.execute(std::string(kInsertRepo) + " ON CONFLICT(path) DO NOTHING", repo.id, repo.name,
              repo.path, repo.folder_id, core::fs::unix_seconds_now());
    Statement row = c.prepare("SELECT id, name, path, folder_id FROM repos WHERE path = ?1");
    row.bind_all(repo.path);
    if (!row.step()) {
      throw core::sqlite::Error(SQLITE_ERROR, "query returned no rows");
    }
    Repo stored = read_repo_row(row);
    transaction.commit();
    return stored;
  });
}

void detach_linked_repo(AppDatabase& db, const Repo& repo, std::string_view linked_root_id,
                        const std::optional<std::string>& folder_id) {
  db.run([&](Connection& c) {
    Transaction transaction(c);
    c.execute(kInsertRepo, repo.id, repo.name, repo.path, folder_id, core::fs::unix_seconds_now());
    c.execute("INSERT OR IGNORE INTO linked_exclusions (root_id, path) VALUES (?1, ?2)",
              linked_root_id, repo.path);
    transaction.commit();
  });
}

}  // namespace vesk::desktop::persistence
