// The team store: the team tables of the app database (members, pairs, waits), the reads every
// team operation starts from, the statements that change member rows, and the one transaction
// form every team write takes.
//
// Locks: a team operation that checks and then writes holds the team lock of TeamService from
// its first read to its last write; each store call takes the app database lock only for its own
// statements, always after the team lock. Every failure of the database leaves as the Storage
// case of TeamError, with the app database error's text.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sqlite/connection.hpp"
#include "core/sqlite/error.hpp"
#include "core/sqlite/transaction.hpp"
#include "desktop/persistence/app_database.hpp"
#include "desktop/teams/team_error.hpp"
#include "desktop/teams/team_model.hpp"

namespace vesk::desktop::teams {

// The app-wide team service: the app database handle of the team store, the team lock, and the
// bot lookup (whether a bot id names an existing bot).
class TeamService {
 public:
  using BotLookup = std::function<bool(std::string_view bot_id)>;

  // Without a lookup the service knows no bots.
  explicit TeamService(std::shared_ptr<persistence::AppDatabase> database,
                       BotLookup bot_exists = nullptr)
      : database_(std::move(database)), bot_exists_(std::move(bot_exists)) {}

  persistence::AppDatabase& database() { return *database_; }
  bool bot_exists(std::string_view bot_id) const { return bot_exists_ && bot_exists_(bot_id); }
  // Held by every team operation from its first read to its last write.
  std::unique_lock<std::mutex> lock_team() { return std::unique_lock<std::mutex>(team_mutex_); }

  // What fills in the worker states of members read for the screen (the orchestration's); set
  // once at start-up, a later one is dropped. Until then members keep no worker state.
  using WorkerStateFiller = std::function<void(std::vector<TeamMember>& members)>;
  void set_worker_state_filler(WorkerStateFiller filler) {
    std::lock_guard lock(filler_mutex_);
    if (!filler_) filler_ = std::move(filler);
  }
  // Runs the filler, without the team lock.
  void fill_worker_states(std::vector<TeamMember>& members) {
    WorkerStateFiller filler;
    {
      std::lock_guard lock(filler_mutex_);
      filler = filler_;
    }
    if (filler) filler(members);
  }

 private:
  std::shared_ptr<persistence::AppDatabase> database_;
  BotLookup bot_exists_;
  std::mutex team_mutex_;
  std::mutex filler_mutex_;
  WorkerStateFiller filler_;
};

// Runs `body` on the connection under the app database lock, as an SQLite failure would leave
// it: as TeamError Storage.
template <class Body>
auto run_team_statements(persistence::AppDatabase& database, Body&& body)
    -> decltype(body(std::declval<core::sqlite::Connection&>())) {
  try {
    return database.run(std::forward<Body>(body));
  } catch (const persistence::AppDatabaseError& e) {
    throw TeamError::storage(e);
  }
}

// Runs `body` between BEGIN IMMEDIATE and COMMIT under the app database lock; any failure rolls
// everything back and leaves as TeamError (Storage for the database's own).
template <class Body>
auto run_team_transaction(persistence::AppDatabase& database, Body&& body)
    -> decltype(body(std::declval<core::sqlite::Connection&>())) {
  return run_team_statements(database, [&](core::sqlite::Connection& connection) {
    core::sqlite::Transaction transaction(connection);
    if constexpr (std::is_void_v<decltype(body(connection))>) {
      body(connection);
      transaction.commit();
    } else {
      auto result = body(connection);
      transaction.commit();
      return result;
    }
  });
}

// The failure of reading a stored text that names no known value: a column-type error whose
// name is "column N", N the column's index.
[[noreturn]] void fail_column_value(int column);

// Every member of every worktree in row order, each with its waits in their row order.
std::vector<TeamMember> load_team_members(persistence::AppDatabase& database);
// Every pair in row order.
std::vector<TeamPair> load_team_pairs(persistence::AppDatabase& database);
// The member's notify session, or none; an id no row has fails (Storage, "no rows").
std::optional<std::string> read_notify_session(persistence::AppDatabase& database,
                                               std::string_view member_id);

// Statements that run inside a caller's transaction.
// Writes role, parent_id, orchestrator, task, acceptance and task_state of the member's row.
void update_member_row(core::sqlite::Connection& connection, const TeamMember& member);
void set_member_expanded(core::sqlite::Connection& connection, std::string_view member_id,
                         bool expanded);
void set_member_task_state(core::sqlite::Connection& connection, std::string_view member_id,
                           TaskState state);
// Deletes the member's waits, then inserts one row per id in list order.
void replace_member_dependencies(core::sqlite::Connection& connection, std::string_view member_id,
                                 const std::vector<std::string>& depends_on);
void delete_team_pair(core::sqlite::Connection& connection, const TeamPair& pair);
// A fresh work item id for the member's current assignment, heard by `notify_session` (or none).
void set_work_item(core::sqlite::Connection& connection, std::string_view member_id,
                   const std::optional<std::string>& notify_session);

// A random version-4 UUID in lower-case hyphenated text.
std::string new_record_id();

}  // namespace vesk::desktop::teams
