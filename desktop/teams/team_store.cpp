#include "desktop/teams/team_store.hpp"

#include <sqlite3.h>

#include <map>

#include "core/json/uuid.hpp"

namespace vesk::desktop::teams {
namespace {

namespace sqlite = core::sqlite;

constexpr std::string_view kMemberSelect =
    "SELECT id, worktree, kind, role, harness, bot_id, parent_id, orchestrator, task, acceptance, "
    "session_id, expanded, task_state, dispatch_state, execution_worktree, start_when_released "
    "FROM team_members ORDER BY rowid";

template <class T>
T convert_column(const std::optional<T>& value, int column) {
  if (!value) fail_column_value(column);
  return *value;
}

TeamMember read_member_row(const sqlite::Statement& row) {
  std::string kind_column = row.text(2);
  std::optional<std::string> harness_column = row.optional_text(4);
  std::optional<std::string> task_state_column = row.optional_text(12);
  std::optional<std::string> dispatch_state_column = row.optional_text(13);

  TeamMember member;
  member.id = row.text(0);
  member.worktree = row.text(1);
  member.kind = convert_column(parse_member_kind(kind_column), 2);
  member.role = row.text(3);
  if (harness_column) {
    member.harness = convert_column(core::agents::parse_harness_id(*harness_column), 4);
  }
  member.bot_id = row.optional_text(5);
  member.parent_id = row.optional_text(6);
  member.orchestrator = row.flag(7);
  member.task = row.text(8);
  member.acceptance = row.text(9);
  if (task_state_column) {
    member.task_state = convert_column(parse_task_state(*task_state_column), 12);
  }
  if (dispatch_state_column) {
    member.dispatch_state = convert_column(parse_dispatch_state(*dispatch_state_column), 13);
  }
  member.execution_worktree = row.optional_text(14);
  member.session_id = row.optional_text(10);
  member.expanded = row.flag(11);
  member.start_when_released = row.flag(15);
  return member;
}

std::optional<std::string_view> task_state_column(const std::optional<TaskState>& state) {
  if (!state) return std::nullopt;
  return task_state_text(*state);
}

}  // namespace

void fail_column_value(int column) {
  // The stored text is left out: it may hold anything, and the column says where to look.
  const std::string index = std::to_string(column);
  throw sqlite::Error(SQLITE_MISMATCH,
                      "invalid column type text at index " + index + ", name: column " + index);
}

std::vector<TeamMember> load_team_members(persistence::AppDatabase& database) {
  return run_team_statements(database, [](sqlite::Connection& connection) {
    std::vector<TeamMember> members;
    sqlite::Statement rows = connection.prepare(kMemberSelect);
    while (rows.step()) members.push_back(read_member_row(rows));

    std::map<std::string, std::vector<std::string>, std::less<>> waits;
    sqlite::Statement dependencies =
        connection.prepare("SELECT member_id, depends_on FROM team_dependencies ORDER BY rowid");
    while (dependencies.step()) {
      waits[dependencies.text(0)].push_back(dependencies.text(1));
    }
    for (TeamMember& member : members) {
      auto found = waits.find(member.id);
      if (found != waits.end()) member.depends_on = found->second;
    }
    return members;
  });
}

std::vector<TeamPair> load_team_pairs(persistence::AppDatabase& database) {
  return run_team_statements(database, [](sqlite::Connection& connection) {
    std::vector<TeamPair> pairs;
    sqlite::Statement rows = connection.prepare("SELECT a, b FROM team_pairs ORDER BY rowid");
    while (rows.step()) pairs.push_back(TeamPair{rows.text(0), rows.text(1)});
    return pairs;
  });
}

std::optional<std::string> read_notify_session(persistence::AppDatabase& database,
                                               std::string_view member_id) {
  return run_team_statements(database, [&](sqlite::Connection& connection) {
    sqlite::Statement row =
        connection.prepare("SELECT notify_session FROM team_members WHERE id = ?1");
    row.bind(1, member_id);
    if (!row.step()) throw sqlite::Error(SQLITE_NOTFOUND, "query returned no rows");
    return row.optional_text(0);
  });
}

void update_member_row(sqlite::Connection& connection, const TeamMember& member) {
  connection.execute(
      "UPDATE team_members SET role = ?2, parent_id = ?3, orchestrator = ?4, task = ?5, "
      "acceptance = ?6, task_state = ?7 WHERE id = ?1",
      member.id, member.role, member.parent_id, member.orchestrator, member.task,
      member.acceptance, task_state_column(member.task_state));
}

void set_member_expanded(sqlite::Connection& connection, std::string_view member_id,
                         bool expanded) {
  connection.execute("UPDATE team_members SET expanded = ?2 WHERE id = ?1", member_id, expanded);
}

void set_member_task_state(sqlite::Connection& connection, std::string_view member_id,
                           TaskState state) {
  connection.execute("UPDATE team_members SET task_state = ?2 WHERE id = ?1", member_id,
                     task_state_text(state));
}

void replace_member_dependencies(sqlite::Connection& connection, std::string_view member_id,
                                 const std::vector<std::string>& depends_on) {
  connection.execute("DELETE FROM team_dependencies WHERE member_id = ?1", member_id);
  for (const std::string& id : depends_on) {
    connection.execute("INSERT INTO team_dependencies (member_id, depends_on) VALUES (?1, ?2)",
                       member_id, id);
  }
}

void delete_team_pair(sqlite::Connection& connection, const TeamPair& pair) {
  connection.execute("DELETE FROM team_pairs WHERE a = ?1 AND b = ?2", pair.a, pair.b);
}

void set_work_item(sqlite::Connection& connection, std::string_view member_id,
                   const std::optional<std::string>& notify_session) {
  connection.execute(
      "UPDATE team_members SET work_item_id = ?2, notify_session = ?3 WHERE id = ?1", member_id,
      new_record_id(), notify_session);
}

std::string new_record_id() { return core::json::Uuid::v4().to_string(); }

}  // namespace vesk::desktop::teams
