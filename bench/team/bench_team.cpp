// The team screen's snapshot against a plain reference in one run, on one app.db of 2,000
// members in 20 worktrees (each member waits for 2 others and has 10 messages; 200 notes, each
// linked to a member):
//   ours: the snapshot read through the team service (members with their waits, newest
//         messages, pairs, notes, links), worker states filled by a host double, written as JSON;
//   reference: the same statements stepped with the raw SQLite API into nlohmann ordered_json,
//         the same worker states, dumped.
// Prints the best time of several rounds per side and ends with `ratio team_snapshot: VALUE`
// (our time / the reference's; below 1.0 is faster).
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "desktop/persistence/app_database.hpp"
#include "desktop/teams/team_snapshot.hpp"
#include "bench/best_of.hpp"

namespace {

using vesk::bench::best_of;

namespace fs = std::filesystem;
namespace teams = vesk::desktop::teams;
using ordered_json = nlohmann::ordered_json;

constexpr int kWorktrees = 20;
constexpr int kMembersPerWorktree = 100;
constexpr int kMessagesPerMember = 10;
constexpr int kNotesPerWorktree = 10;

std::string member_id(int worktree, int index) {
  char id[40];
  std::snprintf(id, sizeof id, "%08x-0000-4000-8000-%012x", worktree, index);
  return id;
}

// The host double: the worker state of a member by its stored states.
std::optional<std::string> worker_state(const std::optional<std::string>& task_state,
                                        const std::optional<std::string>& dispatch_state) {
  if (!dispatch_state) return std::nullopt;
  if (*dispatch_state == "stopped") return "stopped";
  if (task_state == "done" || task_state == "failed") return task_state;
  return "running";
}

void fill(vesk::core::sqlite::Connection& db) {
  db.exec("BEGIN");
  for (int w = 0; w < kWorktrees; ++w) {
    const std::string worktree = "/work/project/worktree-" + std::to_string(w);
    for (int i = 0; i < kMembersPerWorktree; ++i) {
      const std::string id = member_id(w, i);
      const bool lead = i == 0;
      db.execute(
          "INSERT INTO team_members (id, worktree, kind, role, harness, parent_id, orchestrator, "
          "task, acceptance, session_id, expanded, task_state, dispatch_state) "
          "VALUES (?1, ?2, 'agent', ?3, 'claude', ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
          id, worktree, lead ? "Lead" : "Worker " + std::to_string(i),
          lead ? std::optional<std::string>() : member_id(w, 0), lead,
          lead ? "" : "Implement part " + std::to_string(i) + " of the \"feature\"\nwith tests",
          lead ? "" : "tests pass", "session-" + std::to_string(w) + "-" + std::to_string(i),
          lead, lead ? std::optional<std::string>() : std::optional<std::string>(i % 3 ? "running" : "pending"),
          i % 4 ? std::optional<std::string>("running") : std::optional<std::string>());
    }
    for (int i = 3; i < kMembersPerWorktree; ++i) {
      for (int back : {1, 2}) {
        db.execute("INSERT INTO team_dependencies (member_id, depends_on) VALUES (?1, ?2)",
                   member_id(w, i), member_id(w, i - back));
      }
    }
    for (int i = 0; i < kMembersPerWorktree; ++i) {
      for (int m = 0; m < kMessagesPerMember; ++m) {
        db.execute(
            "INSERT INTO team_messages (id, member_id, kind, body, unread, created_at) "
            "VALUES (?1, ?2, 'done', ?3, 0, ?4)",
            member_id(w, i) + "-m" + std::to_string(m), member_id(w, i),
            "Finished step " + std::to_string(m) + ": changed 3 files, all tests \u2713",
            1700000000 + m);
      }
    }
    for (int n = 0; n < kNotesPerWorktree; ++n) {
      const std::string name = "Note " + std::to_string(n);
      db.execute("INSERT INTO team_notes (worktree, name, content) VALUES (?1, ?2, ?3)", worktree,
                 name, "Shared context for the team, line one.\nLine two with \"quotes\".");
      db.execute(
          "INSERT INTO team_note_members (worktree, note, member_id) VALUES (?1, ?2, ?3)",
          worktree, name, member_id(w, n + 1));
    }
    db.execute("INSERT INTO team_pairs (a, b) VALUES (?1, ?2)", member_id(w, 1), member_id(w, 2));
  }
  db.exec("COMMIT");
}

std::string ours(teams::TeamService& service) {
  teams::TeamSnapshot snapshot = teams::load_team_snapshot(service);
  service.fill_worker_states(snapshot.members);
  return vesk::core::json::to_string(snapshot);
}

std::optional<std::string> column_text(sqlite3_stmt* row, int column) {
  const unsigned char* text = sqlite3_column_text(row, column);
  if (text == nullptr) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<size_t>(sqlite3_column_bytes(row, column)));
}

ordered_json nullable(const std::optional<std::string>& text) {
  return text ? ordered_json(*text) : ordered_json(nullptr);
}

// Steps `sql` and hands each row to `row`.
void each_row(sqlite3* db, const char* sql, const std::function<void(sqlite3_stmt*)>& row) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) std::abort();
  while (sqlite3_step(statement) == SQLITE_ROW) row(statement);
  sqlite3_finalize(statement);
}

std::string reference(sqlite3* db) {
  std::map<std::string, std::vector<std::string>> waits;
  each_row(db, "SELECT member_id, depends_on FROM team_dependencies ORDER BY rowid",
           [&](sqlite3_stmt* row) { waits[*column_text(row, 0)].push_back(*column_text(row, 1)); });
  std::map<std::string, ordered_json> newest;
  each_row(db,
           "SELECT member_id, id, kind, body, created_at FROM (SELECT member_id, id, kind, body, "
           "created_at, ROW_NUMBER() OVER (PARTITION BY member_id ORDER BY created_at DESC, "
           "rowid DESC) AS newest FROM team_messages) WHERE newest = 1",
           [&](sqlite3_stmt* row) {
             ordered_json message;
             message["id"] = *column_text(row, 1);
             message["kind"] = *column_text(row, 2);
             message["body"] = *column_text(row, 3);
             message["createdAt"] = sqlite3_column_int64(row, 4);
             newest[*column_text(row, 0)] = std::move(message);
           });
  ordered_json snapshot;
  ordered_json& members = snapshot["members"] = ordered_json::array();
  each_row(db,
           "SELECT id, worktree, kind, role, harness, bot_id, parent_id, orchestrator, task, "
           "acceptance, session_id, expanded, task_state, dispatch_state, execution_worktree, "
           "start_when_released FROM team_members ORDER BY rowid",
           [&](sqlite3_stmt* row) {
             const std::string id = *column_text(row, 0);
             const auto task_state = column_text(row, 12);
             const auto dispatch_state = column_text(row, 13);
             ordered_json member;
             member["id"] = id;
             member["worktree"] = *column_text(row, 1);
             member["kind"] = *column_text(row, 2);
             member["role"] = *column_text(row, 3);
             member["harness"] = nullable(column_text(row, 4));
             member["botId"] = nullable(column_text(row, 5));
             member["parentId"] = nullable(column_text(row, 6));
             member["orchestrator"] = sqlite3_column_int(row, 7) != 0;
             member["task"] = *column_text(row, 8);
             member["acceptance"] = *column_text(row, 9);
             member["taskState"] = nullable(task_state);
             auto found = waits.find(id);
             member["dependsOn"] = found == waits.end() ? ordered_json::array()
                                                        : ordered_json(found->second);
             member["dispatchState"] = nullable(dispatch_state);
             member["executionWorktree"] = nullable(column_text(row, 14));
             member["sessionId"] = nullable(column_text(row, 10));
             member["expanded"] = sqlite3_column_int(row, 11) != 0;
             member["workerState"] = nullable(worker_state(task_state, dispatch_state));
             auto last = newest.find(id);
             member["lastMessage"] = last == newest.end() ? ordered_json(nullptr) : last->second;
             members.push_back(std::move(member));
           });
  ordered_json& pairs = snapshot["pairs"] = ordered_json::array();
  each_row(db, "SELECT a, b FROM team_pairs ORDER BY rowid", [&](sqlite3_stmt* row) {
    pairs.push_back(ordered_json{{"a", *column_text(row, 0)}, {"b", *column_text(row, 1)}});
  });
  ordered_json& notes = snapshot["notes"] = ordered_json::array();
  each_row(db, "SELECT worktree, name, content FROM team_notes ORDER BY worktree, name",
           [&](sqlite3_stmt* row) {
             notes.push_back(ordered_json{{"worktree", *column_text(row, 0)},
                                          {"name", *column_text(row, 1)},
                                          {"body", *column_text(row, 2)}});
           });
  ordered_json& links = snapshot["noteLinks"] = ordered_json::array();
  each_row(db,
           "SELECT worktree, note, member_id FROM team_note_members "
           "ORDER BY worktree, note, member_id",
           [&](sqlite3_stmt* row) {
             links.push_back(ordered_json{{"worktree", *column_text(row, 0)},
                                          {"note", *column_text(row, 1)},
                                          {"memberId", *column_text(row, 2)}});
           });
  return snapshot.dump();
}

}  // namespace

int main() {
  char folder_template[] = "/tmp/bench-team-XXXXXX";
  if (mkdtemp(folder_template) == nullptr) return 1;
  const fs::path folder = folder_template;
  int status = 0;
  {
    auto database = vesk::desktop::persistence::open_app_database(folder / "app.db");
    database->run([](vesk::core::sqlite::Connection& connection) { fill(connection); });
    teams::TeamService service(database);
    service.set_worker_state_filler([](std::vector<teams::TeamMember>& members) {
      for (teams::TeamMember& member : members) {
        std::optional<std::string> task;
        if (member.task_state) task = std::string(teams::task_state_text(*member.task_state));
        std::optional<std::string> dispatch;
        if (member.dispatch_state) {
          dispatch = std::string(teams::dispatch_state_text(*member.dispatch_state));
        }
        member.worker_state = worker_state(task, dispatch);
      }
    });

    sqlite3* raw = nullptr;
    if (sqlite3_open_v2((folder / "app.db").c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
      return 1;
    }
    // Both sides must write the same document.
    const std::string our_text = ours(service);
    const std::string reference_text = reference(raw);
    if (our_text != reference_text) {
      std::fprintf(stderr, "the two snapshots differ (%zu and %zu bytes)\n", our_text.size(),
                   reference_text.size());
      status = 1;
    }
    size_t sink = 0;
    const double our_time = best_of(7, [&] { sink += ours(service).size(); });
    const double reference_time = best_of(7, [&] { sink += reference(raw).size(); });
    sqlite3_close(raw);
    std::printf("snapshot of %zu bytes: ours %.1f ms, reference %.1f ms (%zu)\n",
                our_text.size(), our_time * 1e3, reference_time * 1e3, sink);
    std::printf("ratio team_snapshot: %.3f\n", our_time / reference_time);
  }
  fs::remove_all(folder);
  return status;
}
