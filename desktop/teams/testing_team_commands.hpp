// The team commands as the program serves them, for the tests of the team commands: a real
// app.db, a real terminal manager whose terminals join teams, and a count of "team-changed".
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "desktop/ipc/testing/command_harness.hpp"
#include "desktop/teams/service_membership.hpp"
#include "desktop/teams/team_commands.hpp"
#include "desktop/teams/team_events.hpp"
#include "desktop/teams/team_lifecycle.hpp"
#include "desktop/teams/team_messages.hpp"
#include "desktop/teams/team_questions.hpp"
#include "desktop/teams/testing_team_database.hpp"
#include "desktop/terminal/output_channels.hpp"
#include "desktop/terminal/terminal_commands.hpp"
#include "desktop/terminal/terminal_event_sink.hpp"
#include "desktop/terminal/terminal_manager.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::teams::testing {

using ipc::testing::CommandCase;
using ipc::testing::CommandHarness;

// The team and terminal commands served as the program serves them, over a real app.db, with a
// real terminal manager (in-process terminals running /bin/sh) whose terminals join teams
// through the membership. Every "team-changed" sent is counted, every "terminal-closed" kept.
class Teams {
 public:
  Teams() : harness_(make_table()) {
    auto registry = std::make_shared<ipc::EventRegistry>();
    declare_team_events(*registry);
    terminal::declare_terminal_events(*registry);
    harness_.manage(registry);
    harness_.app().set_broadcast([this](std::string_view event, const json::Value& payload,
                                        const std::optional<std::string>&) {
      if (event == "team-changed") {
        EXPECT_TRUE(payload.is_null());
        std::lock_guard lock(mutex_);
        ++changes_;
      } else if (event == "terminal-closed") {
        std::lock_guard lock(mutex_);
        closed_.push_back(payload.get("id")->as_string());
      }
      return std::optional<std::string>();
    });
    service = harness_.manage(std::shared_ptr<TeamService>(std::shared_ptr<TeamService>(),
                                                           &db.service()));
    auto channels = harness_.manage(std::make_shared<terminal::OutputChannelRegistry>());
    auto sink = harness_.manage(
        std::make_shared<terminal::AppTerminalEventSink>(harness_.app(), channels));
    auto host = std::make_shared<pty_daemon::DaemonHost>(home.path() / "daemon",
                                                         std::nullopt, [] { return false; });
    const terminal::ShellCommand shell{"/bin/sh", {}};
    manager = harness_.manage(std::make_shared<terminal::TerminalManager>(
        [shell] { return shell; }, sink, host, nullptr));
    manager->set_team_membership(std::make_shared<ServiceMembership>(
        service, [this] { emit_team_changed(harness_.app()); }));
  }
  ~Teams() { terminal::close_terminals_at_quit(harness_.app()); }

  static ipc::CommandTable make_table() {
    ipc::CommandTable table;
    register_team_commands(table);
    terminal::register_terminal_commands(table);
    return table;
  }

  ipc::Reply call(std::string_view command, const std::string& args) {
    return harness_.call(command, args);
  }
  int changes() {
    std::lock_guard lock(mutex_);
    return changes_;
  }
  // The ids of every "terminal-closed" sent, in order.
  std::vector<std::string> closed() {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  vesk::testing::TempDir home;
  TeamDatabase db;
  CommandHarness harness_;
  std::shared_ptr<TeamService> service;
  std::shared_ptr<terminal::TerminalManager> manager;

 private:
  std::mutex mutex_;
  int changes_ = 0;
  std::vector<std::string> closed_;
};

// lead (orchestrator, /w) over w1 (pending) and w2 (running, waits for w1); solo; bot member
// botm; far in /v; the pairs (lead, solo) and (solo, w2); note "Plan" linked to solo.
inline void seed(TeamDatabase& db) {
  db.add({.id = "lead", .orchestrator = true});
  db.add({.id = "w1", .parent_id = "lead", .task_state = "pending"});
  db.add({.id = "w2", .parent_id = "lead", .task_state = "running"});
  db.add({.id = "solo"});
  db.add({.id = "botm", .kind = "bot", .orchestrator = true, .bot_id = "b1"});
  db.add({.id = "far", .worktree = "/v", .orchestrator = true});
  db.exec("INSERT INTO team_dependencies (member_id, depends_on) VALUES ('w2', 'w1');"
          "INSERT INTO team_pairs (a, b) VALUES ('lead', 'solo'), ('solo', 'w2');"
          "INSERT INTO team_notes (worktree, name, content) VALUES ('/w', 'Plan', 'text');"
          "INSERT INTO team_note_members (worktree, note, member_id) VALUES ('/w', 'Plan', 'solo')");
}

inline std::string all_tables(TeamDatabase& db) {
  return db.team_state() + db.rows("SELECT * FROM team_notes") +
         db.rows("SELECT * FROM team_note_members");
}

}  // namespace vesk::desktop::teams::testing
