#include "desktop/bots/registry/execution_settings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/bots/registry/execution_policy_host.hpp"
#include "desktop/bots/registry/execution_policy_testing.hpp"
#include "desktop/bots/registry/root.hpp"
#include "desktop/worktrees/worktree_target.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

constexpr const char* kMissingHost = "The worktree's registered SSH host is missing.";
constexpr const char* kSshWorktree = "vesk-ssh://0b6c1c4e-6a4f-4d1e-9d43-2f8a0c5f6e21";

teams::WorkItem item(std::string id, std::optional<std::string> origin, std::string worktree,
                     teams::TaskState state = teams::TaskState::Pending) {
  teams::WorkItem w;
  w.id = std::move(id);
  w.member_id = "m-" + w.id;
  w.task = "do " + w.id;
  w.execution_worktree = std::move(worktree);
  w.origin = std::move(origin);
  w.task_state = state;
  return w;
}

class ExecutionSettingsTest : public ::testing::Test {
 protected:
  ExecutionSettingsTest() {
    items_ = {item("direct", "bot:b:t1", "/w/one"),
              item("ssh", "bot:b:t2", kSshWorktree),
              item("channel", "bot:b:ch-c1", "/w/two"),
              item("other-bot", "bot:c:t1", "/w/two"),
              item("no-origin", std::nullopt, "/w/two"),
              item("running", "bot:b:t1", "/w/two", teams::TaskState::Running)};
    items_[0].waiting = false;
    around_.load_work_items = [this] { return items_; };
    around_.resolve_host = [](std::string_view worktree) {
      return resolve_worktree_host(nullptr, worktree);
    };
    around_.host_registered = [](std::string_view host) { return host == "devbox"; };
  }
  std::filesystem::path root() const { return bots_root_of(home_.path()).path; }

  testing::TempDir home_;
  std::vector<teams::WorkItem> items_;
  ExecutionSurroundings around_;
};

TEST_F(ExecutionSettingsTest, ListsPendingTasksOfTheDirectChatWithTheirHosts) {
  const ExecutionSettings fresh = read_execution_settings(root(), "b", "no isolation", around_);
  EXPECT_EQ(core::json::to_string(fresh),
            R"({"mode":"worktree","isolationError":"no isolation","alwaysHosts":[],"tasks":[)"
            R"({"id":"direct","title":"do direct","hostId":"local","worktree":"/w/one",)"
            R"("accessGranted":false,"hostError":null},)"
            R"({"id":"ssh","title":"do ssh","hostId":"","worktree":")" +
                std::string(kSshWorktree) + R"(","accessGranted":false,"hostError":")" +
                kMissingHost + R"("}]})");

  set_execution_host_grant(root(), "b", "local", HostGrantChange::AllowTask, "direct", around_);
  set_execution_host_grant(root(), "b", "devbox", HostGrantChange::Allow, std::nullopt, around_);
  const ExecutionSettings granted = read_execution_settings(root(), "b", std::nullopt, around_);
  EXPECT_EQ(granted.always_hosts, std::vector<std::string>{"devbox"});
  EXPECT_TRUE(granted.tasks.at(0).access_granted);
  EXPECT_EQ(granted.isolation_error, std::nullopt);
  EXPECT_EQ(read_bot_execution_policy(root(), "b").task_ids, std::vector<std::string>{"direct"});
  EXPECT_EQ(check_host_access(root(), "b", Once{"local", "bot:b:t1", "m-direct", "/w/one"},
                              "direct", false),
            HostAccess::OneTask);
}

TEST_F(ExecutionSettingsTest, GrantChangesRefusedBeforeThePolicyChanges) {
  reset_execution_policy(root(), "b");
  const std::string before = testing::read_file(home_ / kExecutionPolicyName);
  struct Case {
    const char* host;
    HostGrantChange change;
    std::optional<std::string> task;
    const char* failure;
  };
  const Case cases[] = {
      {"gone", HostGrantChange::Allow, std::nullopt, "Select a registered host."},
      {"local", HostGrantChange::AllowTask, std::nullopt, "Select a pending task."},
      {"local", HostGrantChange::AllowTask, "running", "The selected task is no longer pending."},
      {"local", HostGrantChange::AllowTask, "unknown", "The selected task is no longer pending."},
      {"local", HostGrantChange::AllowTask, "no-origin", "This task has no source conversation."},
      {"local", HostGrantChange::AllowTask, "channel",
       "Only a task from a direct chat with this bot can use one-time host access."},
      {"local", HostGrantChange::AllowTask, "other-bot",
       "Only a task from a direct chat with this bot can use one-time host access."},
      {"devbox", HostGrantChange::AllowTask, "direct", "That task runs on a different host."},
      {"local", HostGrantChange::AllowTask, "ssh", kMissingHost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    EXPECT_EQ(policy_failure_of([&] {
                set_execution_host_grant(root(), "b", c.host, c.change, c.task, around_);
              }),
              c.failure);
  }
  EXPECT_EQ(testing::read_file(home_ / kExecutionPolicyName), before);
  // "revoke" asks no registry; "revokeTask" compares no hosts.
  set_execution_host_grant(root(), "b", "gone", HostGrantChange::Revoke, std::nullopt, around_);
  set_execution_host_grant(root(), "b", "devbox", HostGrantChange::RevokeTask, "direct", around_);
}

// A failure of the team store or the host registry is passed on whole: a NUL in the host's answer
// does not end the text the person reads.
TEST_F(ExecutionSettingsTest, AFailurePassedOnKeepsItsWholeText) {
  const std::string answer("the host answered ab\0cd", 23);
  ExecutionSurroundings failing = around_;
  failing.resolve_host = [&](std::string_view) -> std::string {
    throw worktrees::TargetError(answer);
  };
  const ExecutionSettings read = read_execution_settings(root(), "b", std::nullopt, failing);
  EXPECT_EQ(read.tasks.at(0).host_error, answer);
  EXPECT_EQ(core::json::to_string(*read.tasks.at(0).host_error),
            R"("the host answered ab\u0000cd")");

  ExecutionSurroundings unreadable = around_;
  unreadable.load_work_items = [&]() -> std::vector<teams::WorkItem> {
    throw worktrees::TargetError(answer);
  };
  const std::function<void()> runs[] = {
      [&] { read_execution_settings(root(), "b", std::nullopt, unreadable); },
      [&] {
        set_execution_host_grant(root(), "b", "local", HostGrantChange::AllowTask, "direct",
                                 unreadable);
      },
      [&] {
        set_execution_host_grant(root(), "b", "local", HostGrantChange::AllowTask, "direct",
                                 failing);
      },
  };
  for (size_t i = 0; i < std::size(runs); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(policy_failure_of(runs[i]), answer);
  }
}

}  // namespace
}  // namespace vesk::desktop::bots
