// Operations on the folders and linked_exclusions tables.
#include "core/fs/unix_secs.hpp"
#include "core/sqlite/transaction.hpp"
#include "desktop/persistence/project_tables.hpp"
#include "desktop/persistence/row_readers.hpp"

namespace vesk::desktop::persistence {

using core::sqlite::Connection;
using core::sqlite::Statement;
using core::sqlite::Transaction;

std::vector<Folder> list_folder_rows(AppDatabase& db) {
  return db.run([](Connection& c) {
    Statement rows = c.prepare(
        "SELECT id, name, parent_id, collapsed, source_path FROM folders "
        "ORDER BY created_at, rowid");
    std::vector<Folder> folders;
    while (rows.step()) folders.push_back(read_folder_row(rows));
    return folders;
  });
}

std::optional<Folder> find_folder(AppDatabase& db, std::string_view id) {
  return db.run([&](Connection& c) -> std::optional<Folder> {
    Statement row =
        c.prepare("SELECT id, name, parent_id, collapsed, source_path FROM folders WHERE id = ?1");
    row.bind_all(id);
    if (!row.step()) return std::nullopt;
    return read_folder_row(row);
  });
}

void insert_folder(AppDatabase& db, const Folder& folder) {
  db.run([&](Connection& c) {
    c.execute(
        "INSERT INTO folders (id, name, parent_id, collapsed, source_path, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        folder.id, folder.name, folder.parent_id, folder.collapsed, folder.source_path,
        core::fs::unix_seconds_now());
  });
}

bool rename_folder_row(AppDatabase& db, std::string_view id, std::string_view name) {
  return db.run([&](Connection& c) {
    return c.execute("UPDATE folders SET name = ?2 WHERE id = ?1", id, name) > 0;
  });
}

bool set_folder_parent(AppDatabase& db, std::string_view id,
                       const std::optional<std::string>& parent_id) {
  return db.run([&](Connection& c) {
    return c.execute("UPDATE folders SET parent_id = ?2 WHERE id = ?1", id, parent_id) > 0;
  });
}

bool set_folder_collapsed_row(AppDatabase& db, std::string_view id, bool collapsed) {
  return db.run([&](Connection& c) {
    return c.execute("UPDATE folders SET collapsed = ?2 WHERE id = ?1", id, collapsed) > 0;
  });
}

bool delete_folder_row(AppDatabase& db, std::string_view id) {
  return db.run([&](Connection& c) {
    Transaction transaction(c);
    Statement folder = c.prepare("SELECT parent_id FROM folders WHERE id = ?1");
    folder.bind_all(id);
    if (!folder.step()) return false;
    std::optional<std::string> parent = folder.optional_text(0);
    // Children and projects, local and SSH, move up before the row goes: the foreign keys need it.
    c.execute("UPDATE folders SET parent_id = ?2 WHERE parent_id = ?1", id, parent);
    c.execute("UPDATE repos SET folder_id = ?2 WHERE folder_id = ?1", id, parent);
    c.execute("UPDATE remote_checkouts SET scope_id = ?2 WHERE scope_id = ?1", id, parent);
    c.execute("DELETE FROM linked_exclusions WHERE root_id = ?1", id);
    c.execute("DELETE FROM folders WHERE id = ?1", id);
    transaction.commit();
    return true;
  });
}

bool import_linked_folder(AppDatabase& db, std::string_view root_id,
                          const std::vector<Folder>& folders, const std::vector<Repo>& repos) {
  return db.run([&](Connection& c) {
    Transaction transaction(c);
    int64_t now = core::fs::unix_seconds_now();
    if (c.execute("UPDATE folders SET source_path = NULL WHERE id = ?1 AND source_path IS NOT NULL",
                  root_id) == 0) {
      return false;
    }
    Statement insert_folder = c.prepare(
        "INSERT INTO folders (id, name, parent_id, collapsed, source_path, created_at) "
        "VALUES (?1, ?2, ?3, 0, NULL, ?4)");
    for (const Folder& folder : folders) {
      insert_folder.bind_all(folder.id, folder.name, folder.parent_id, now);
      insert_folder.execute();
      insert_folder.reset();
    }
    Statement insert_repo = c.prepare(
        "INSERT INTO repos (id, name, path, folder_id, created_at) VALUES (?1, ?2, ?3, ?4, ?5) "
        "ON CONFLICT(path) DO NOTHING");
    for (const Repo& repo : repos) {
      insert_repo.bind_all(repo.id, repo.name, repo.path, repo.folder_id, now);
      insert_repo.execute();
      insert_repo.reset();
    }
    c.execute("DELETE FROM linked_exclusions WHERE root_id = ?1", root_id);
    transaction.commit();
    return true;
  });
}

std::set<std::string> list_linked_exclusions(AppDatabase& db, std::string_view root_id) {
  return db.run([&](Connection& c) {
    Statement rows = c.prepare("SELECT path FROM linked_exclusions WHERE root_id = ?1");
    rows.bind_all(root_id);
    std::vector<std::string> paths = read_text_column(rows);
    return std::set<std::string>(paths.begin(), paths.end());
  });
}

void add_linked_exclusion(AppDatabase& db, std::string_view root_id, std::string_view path) {
  db.run([&](Connection& c) {
    c.execute("INSERT OR IGNORE INTO linked_exclusions (root_id, path) VALUES (?1, ?2)", root_id,
              path);
  });
}

}  // namespace vesk::desktop::persistence
