// Test helpers: a team service over a real app.db in a temporary folder, member rows written
// with plain SQL, and the team tables dumped as text to compare states.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/sqlite/connection.hpp"
#include "desktop/persistence/app_database.hpp"
#include "desktop/teams/team_store.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::teams::testing {

struct MemberRow {
  std::string id;
  std::string worktree = "/w";
  std::string kind = "agent";
  std::optional<std::string> parent_id;
  bool orchestrator = false;
  std::optional<std::string> task_state;
  std::optional<std::string> session_id;
  std::optional<std::string> bot_id;
  std::optional<std::string> dispatch_state;
  std::string role = "role";
};

class TeamDatabase {
 public:
  // The service knows the bots whose ids are listed.
  explicit TeamDatabase(std::vector<std::string> bots = {})
      : database_(persistence::open_app_database(folder_ / "app.db")),
        service_(database_, [bots = std::move(bots)](std::string_view id) {
          return std::find(bots.begin(), bots.end(), id) != bots.end();
        }) {}

  TeamService& service() { return service_; }
  persistence::AppDatabase& database() { return *database_; }

  void add(const MemberRow& row) {
    database_->run([&](core::sqlite::Connection& connection) {
      connection.execute(
          "INSERT INTO team_members (id, worktree, kind, role, bot_id, parent_id, orchestrator, "
          "task_state, session_id, dispatch_state) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
          "?10)",
          row.id, row.worktree, row.kind, row.role, row.bot_id, row.parent_id, row.orchestrator,
          row.task_state, row.session_id, row.dispatch_state);
    });
  }

  void exec(const std::string& sql) {
    database_->run([&](core::sqlite::Connection& connection) { connection.exec(sql); });
  }

  // Every row of `sql`'s answer, columns joined by '|', rows by '\n' (NULL as "-").
  std::string rows(const std::string& sql) {
    return database_->run([&](core::sqlite::Connection& connection) {
      core::sqlite::Statement query = connection.prepare(sql);
      std::string text;
      while (query.step()) {
        for (int i = 0; i < query.column_count(); ++i) {
          if (i > 0) text += "|";
          const unsigned char* value = sqlite3_column_text(query.native(), i);
          text += value == nullptr ? std::string("-") : reinterpret_cast<const char*>(value);
        }
        text += "\n";
      }
      return text;
    });
  }

  // All team tables, in row order.
  std::string team_state() {
    return rows("SELECT * FROM team_members ORDER BY rowid") +
           rows("SELECT * FROM team_pairs ORDER BY rowid") +
           rows("SELECT * FROM team_dependencies ORDER BY rowid") +
           rows("SELECT * FROM team_messages ORDER BY rowid") +
           rows("SELECT * FROM team_queries ORDER BY rowid");
  }

 private:
  vesk::testing::TempDir folder_;
  std::shared_ptr<persistence::AppDatabase> database_;
  TeamService service_;
};

}  // namespace vesk::desktop::teams::testing
