#include "desktop/teams/team_notes.hpp"

#include "desktop/teams/team_rules.hpp"

namespace vesk::desktop::teams {
namespace {

namespace sqlite = core::sqlite;

// The rows of one statement, each built by `read`.
template <class Row, class Read, class... Args>
std::vector<Row> read_rows(AppDatabase& database, std::string_view sql, Read read,
                           const Args&... args) {
  return run_team_statements(database, [&](sqlite::Connection& connection) {
    sqlite::Statement rows = connection.prepare(sql);
    rows.bind_all(args...);
    std::vector<Row> result;
    while (rows.step()) result.push_back(read(rows));
    return result;
  });
}

template <class... Args>
std::vector<std::string> read_texts(AppDatabase& database, std::string_view sql,
                                    const Args&... args) {
  return read_rows<std::string>(
      database, sql, [](const sqlite::Statement& row) { return row.text(0); }, args...);
}

template <class... Args>
int64_t run_one(AppDatabase& database, std::string_view sql, const Args&... args) {
  return run_team_statements(database, [&](sqlite::Connection& connection) {
    return connection.execute(sql, args...);
  });
}

template <class... Args>
std::optional<std::string> first_text(AppDatabase& database, std::string_view sql,
                                      const Args&... args) {
  std::vector<std::string> texts = read_texts(database, sql, args...);
  if (texts.empty()) return std::nullopt;
  return texts.front();
}

}  // namespace

std::vector<TeamNote> load_team_notes(AppDatabase& database) {
  return read_rows<TeamNote>(
      database, "SELECT worktree, name, content FROM team_notes ORDER BY worktree, name",
      [](const sqlite::Statement& row) {
        return TeamNote{row.text(0), row.text(1), row.text(2)};
      });
}

std::vector<TeamNoteLink> load_note_links(AppDatabase& database) {
  return read_rows<TeamNoteLink>(
      database,
      "SELECT worktree, note, member_id FROM team_note_members "
      "ORDER BY worktree, note, member_id",
      [](const sqlite::Statement& row) {
        return TeamNoteLink{row.text(0), row.text(1), row.text(2)};
      });
}

std::vector<std::pair<std::string, std::string>> list_team_roles(AppDatabase& database) {
  return read_rows<std::pair<std::string, std::string>>(
      database, "SELECT name, prompt FROM team_roles ORDER BY name",
      [](const sqlite::Statement& row) { return std::pair(row.text(0), row.text(1)); });
}

std::vector<std::string> list_note_names(AppDatabase& database, std::string_view worktree) {
  return read_texts(database, "SELECT name FROM team_notes WHERE worktree = ?1 ORDER BY name",
                    worktree);
}

std::optional<std::string> read_team_note(AppDatabase& database, std::string_view worktree,
                                          std::string_view name) {
  return first_text(database, "SELECT content FROM team_notes WHERE worktree = ?1 AND name = ?2",
                    worktree, name);
}

std::optional<std::string> read_role_prompt(AppDatabase& database, std::string_view name) {
  return first_text(database, "SELECT prompt FROM team_roles WHERE name = ?1", name);
}

std::vector<std::string> list_member_notes(AppDatabase& database, std::string_view member_id) {
  return read_texts(database,
                    "SELECT note FROM team_note_members WHERE member_id = ?1 ORDER BY note",
                    member_id);
}

std::vector<std::string> list_note_members(AppDatabase& database, std::string_view worktree,
                                           std::string_view note) {
  return read_texts(database,
                    "SELECT member_id FROM team_note_members WHERE worktree = ?1 AND note = ?2 "
                    "ORDER BY member_id",
                    worktree, note);
}

void upsert_team_note(AppDatabase& database, std::string_view worktree, std::string_view name,
                      std::string_view content) {
  run_one(database,
          "INSERT INTO team_notes (worktree, name, content) VALUES (?1, ?2, ?3)\n"
          "             ON CONFLICT (worktree, name) DO UPDATE SET content = excluded.content",
          worktree, name, content);
}

void upsert_team_role(AppDatabase& database, std::string_view name, std::string_view prompt) {
  run_one(database,
          "INSERT INTO team_roles (name, prompt) VALUES (?1, ?2)\n"
          "             ON CONFLICT (name) DO UPDATE SET prompt = excluded.prompt",
          name, prompt);
}

void link_note_member(AppDatabase& database, std::string_view worktree, std::string_view note,
                      std::string_view member_id) {
  run_one(database,
          "INSERT INTO team_note_members (worktree, note, member_id) VALUES (?1, ?2, ?3)\n"
          "             ON CONFLICT (worktree, note, member_id) DO NOTHING",
          worktree, note, member_id);
}

bool delete_team_note(AppDatabase& database, std::string_view worktree, std::string_view name) {
  return run_one(database, "DELETE FROM team_notes WHERE worktree = ?1 AND name = ?2", worktree,
                 name) != 0;
}

bool delete_team_role(AppDatabase& database, std::string_view name) {
  return run_one(database, "DELETE FROM team_roles WHERE name = ?1", name) != 0;
}

bool unlink_note_member(AppDatabase& database, std::string_view worktree, std::string_view note,
                        std::string_view member_id) {
  return run_one(database,
                 "DELETE FROM team_note_members WHERE worktree = ?1 AND note = ?2 AND "
                 "member_id = ?3",
                 worktree, note, member_id) != 0;
}

bool save_note_if_unchanged(TeamService& service, std::string_view worktree,
                            std::string_view name, const std::optional<std::string>& expected,
                            std::string_view text) {
  auto team_lock = service.lock_team();
  std::string trimmed = validate_note(name, text);
  std::optional<std::string> stored = read_team_note(service.database(), worktree, trimmed);
  if (stored != expected) return false;
  upsert_team_note(service.database(), worktree, trimmed, text);
  return true;
}

}  // namespace vesk::desktop::teams
