#include "desktop/teams/service_membership.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "desktop/teams/testing_team_database.hpp"

namespace vesk::desktop::teams {
namespace {

using core::agents::HarnessId;
using testing::TeamDatabase;

// A membership over a real app.db that counts the notices it sends.
struct Membership {
  Membership() {
    db.add({.id = "lead", .orchestrator = true, .session_id = "s1"});
    db.add({.id = "botm", .kind = "bot", .orchestrator = true, .bot_id = "b1"});
    db.add({.id = "far", .worktree = "/v"});
    db.exec("UPDATE team_members SET execution_worktree = '/x' WHERE id = 'lead'");
  }
  TeamDatabase db;
  std::shared_ptr<TeamService> service{std::shared_ptr<TeamService>(), &db.service()};
  std::atomic<int> notices{0};
  ServiceMembership membership{service, [this] { ++notices; }};
};

TEST(ServiceMembership, EachOperationAnswersItsRefusalOrNotifiesItsChange) {
  struct Case {
    std::string name;
    std::function<std::optional<std::string>(TeamMembership&)> call;
    std::optional<std::string> failure;
    int notices;
    std::string members;  // id|worktree|role|harness|session_id after the call
  };
  const std::string before = "lead|/w|role|-|s1\nbotm|/w|role|-|-\nfar|/v|role|-|-\n";
  const std::vector<Case> cases = {
      {"a new session joins as a Shell root",
       [](TeamMembership& m) { return m.add_terminal_member("s2", "/w", std::nullopt); },
       std::nullopt, 1, before + "*|/w|Shell|-|s2\n"},
      {"an agent's terminal takes the harness's name",
       [](TeamMembership& m) { return m.add_terminal_member("s2", "/w", HarnessId::Codex); },
       std::nullopt, 1, before + "*|/w|Codex|codex|s2\n"},
      {"joining again with the member's own session adds nothing but still notifies",
       [](TeamMembership& m) { return m.add_terminal_member("s1", "/w", std::nullopt); },
       std::nullopt, 1, before},
      {"a session of another worktree's member is taken",
       [](TeamMembership& m) { return m.add_terminal_member("s1", "/v", std::nullopt); },
       "that terminal already belongs to a member of a team", 0, before},
      {"a relative worktree is refused before anything is read",
       [](TeamMembership& m) { return m.add_terminal_member("s1", "w", std::nullopt); },
       "the worktree needs an absolute path with no .. steps", 0, before},
      {"a bot runs no session",
       [](TeamMembership& m) { return m.set_session("botm", "s9"); },
       "a bot runs no terminal session", 0, before},
      {"an unknown member", [](TeamMembership& m) { return m.set_session("nope", "s9"); },
       "no member with id nope", 0, before},
      {"binding a session", [](TeamMembership& m) { return m.set_session("far", "s9"); },
       std::nullopt, 1, "lead|/w|role|-|s1\nbotm|/w|role|-|-\nfar|/v|role|-|s9\n"},
      {"binding in the wrong worktree",
       [](TeamMembership& m) { return m.set_session_in_worktree("far", "s9", "/w", "/u"); },
       "members of different worktrees cannot be linked or answer to each other", 0, before},
      {"binding in the member's own worktree",
       [](TeamMembership& m) { return m.set_session_in_worktree("far", "s9", "/v", std::nullopt); },
       std::nullopt, 1, "lead|/w|role|-|s1\nbotm|/w|role|-|-\nfar|/v|role|-|s9\n"},
      {"binding in the worktree its worker works in",
       [](TeamMembership& m) { return m.set_session_in_worktree("lead", "s9", "/x", std::nullopt); },
       std::nullopt, 1, "lead|/w|role|-|s9\nbotm|/w|role|-|-\nfar|/v|role|-|-\n"},
      {"binding in the worktree a running launch names",
       [](TeamMembership& m) { return m.set_session_in_worktree("far", "s9", "/u", "/u"); },
       std::nullopt, 1, "lead|/w|role|-|s1\nbotm|/w|role|-|-\nfar|/v|role|-|s9\n"},
      {"clearing a session", [](TeamMembership& m) { return m.set_session("lead", std::nullopt); },
       std::nullopt, 1, "lead|/w|role|-|-\nbotm|/w|role|-|-\nfar|/v|role|-|-\n"},
      {"the member of a closed terminal leaves",
       [](TeamMembership& m) { return m.dismiss_terminal_member("s1"); }, std::nullopt, 1,
       "botm|/w|role|-|-\nfar|/v|role|-|-\n"},
      {"a session no member holds changes nothing and says nothing",
       [](TeamMembership& m) { return m.dismiss_terminal_member("s9"); }, std::nullopt, 0,
       before},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Membership fixture;
    EXPECT_EQ(c.call(fixture.membership), c.failure);
    EXPECT_EQ(fixture.notices.load(), c.notices);
    std::string members = fixture.db.rows(
        "SELECT CASE WHEN rowid > 3 THEN '*' ELSE id END, worktree, role, harness, session_id "
        "FROM team_members ORDER BY rowid");
    EXPECT_EQ(members, c.members);
  }
}

TEST(ServiceMembership, TwoThreadsJoiningOneSessionMakeOneMember) {
  for (int round = 0; round < 5; ++round) {
    Membership fixture;
    std::vector<std::optional<std::string>> answers(2);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < answers.size(); ++i) {
      threads.emplace_back([&, i] {
        answers[i] = fixture.membership.add_terminal_member("s2", "/w", HarnessId::Claude);
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(answers[0], std::nullopt);
    EXPECT_EQ(answers[1], std::nullopt);
    EXPECT_EQ(fixture.db.rows("SELECT count(*), min(role) FROM team_members WHERE session_id = 's2'"),
              "1|Claude Code\n");
  }
}

}  // namespace
}  // namespace vesk::desktop::teams
