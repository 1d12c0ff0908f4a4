#include "desktop/teams/team_lifecycle.hpp"

#include "desktop/teams/team_work_history.hpp"

namespace vesk::desktop::teams {

namespace sqlite = core::sqlite;

void mark_member_started(AppDatabase& database, std::string_view member_id, HarnessId harness,
                         std::string_view session_id, std::string_view execution_worktree,
                         std::string_view notify_session) {
  run_team_transaction(database, [&](sqlite::Connection& connection) {
    connection.execute(
        "UPDATE team_members SET harness = ?2, session_id = ?3, execution_worktree = ?4, "
        "notify_session = ?5, task_state = 'running', dispatch_state = 'running' WHERE id = ?1",
        member_id, core::agents::harness_key(harness), session_id, execution_worktree,
        notify_session);
  });
}

void set_dispatch_state(AppDatabase& database, std::string_view member_id, DispatchState state) {
  run_team_transaction(database, [&](sqlite::Connection& connection) {
    connection.execute("UPDATE team_members SET dispatch_state = ?2 WHERE id = ?1", member_id,
                       dispatch_state_text(state));
  });
}

void set_task_state_tx(AppDatabase& database, std::string_view member_id, TaskState state) {
  run_team_transaction(database, [&](sqlite::Connection& connection) {
    set_member_task_state(connection, member_id, state);
  });
}

void finish_task_with_report(AppDatabase& database, std::string_view member_id, TaskState state,
                             const TeamReport& report) {
  run_team_transaction(database, [&](sqlite::Connection& connection) {
    set_member_task_state(connection, member_id, state);
    insert_report_message(connection, report);
  });
}

void post_report_message(AppDatabase& database, const TeamReport& report) {
  run_team_transaction(database, [&](sqlite::Connection& connection) {
    insert_report_message(connection, report);
  });
}

void reassign_member_task(AppDatabase& database, const TeamMember& member,
                          const std::optional<std::string>& notify_session) {
  run_team_transaction(database, [&](sqlite::Connection& connection) {
    archive_work_history(connection, member.id);
    update_member_row(connection, member);
    set_work_item(connection, member.id, notify_session);
  });
}

void delete_team_members(AppDatabase& database, const std::vector<std::string>& member_ids) {
  run_team_transaction(database, [&](sqlite::Connection& connection) {
    for (const std::string& id : member_ids) {
      connection.execute("DELETE FROM team_members WHERE id = ?1", id);
    }
  });
}

}  // namespace vesk::desktop::teams
