#include "desktop/bots/registry/execution_policy.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "desktop/bots/registry/execution_policy_lock.hpp"
#include "desktop/bots/registry/execution_policy_testing.hpp"
#include "desktop/bots/registry/root.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNotIsolated =
    "This agent terminal is not isolated to the worktree. Use the task command tool for isolated "
    "local commands, or have the owner grant access to this exact host.";
constexpr const char* kGrantGone =
    "The one-task host grant expired or changed. Ask the owner to update it.";
constexpr const char* kNotRegular = "Execution policy is not a regular file of the expected size.";
constexpr const char* kInvalid = "The execution policy is invalid.";

class ExecutionPolicyTest : public ::testing::Test {
 protected:
  fs::path root() const { return bots_root_of(home_.path()).path; }
  fs::path file() const { return home_.path() / kExecutionPolicyName; }
  std::string text() const { return testing::read_file(file()); }
  HostTask task(const std::string& id, const std::string& host,
                const std::string& worktree = "/w/one") const {
    return HostTask{id, Once{host, "bot:b:t1", "m1", worktree}};
  }

  testing::TempDir home_;
};

TEST_F(ExecutionPolicyTest, ChangesWriteTheCompactSortedFileOwnerOnly) {
  reset_execution_policy(root(), "b");
  EXPECT_EQ(text(), R"({"b":{"mode":"worktree","hosts":[],"once":{}}})");
  change_host_grant(root(), "b", "zeta", HostGrantChange::Allow, std::nullopt);
  change_host_grant(root(), "b", "alpha", HostGrantChange::Allow, std::nullopt);
  change_host_grant(root(), "b", "alpha", HostGrantChange::Allow, std::nullopt);
  change_host_grant(root(), "b", "local", HostGrantChange::AllowTask, task("t2", "local"));
  change_host_grant(root(), "b", "zeta", HostGrantChange::AllowTask, task("t1", "zeta"));
  change_host_grant(root(), "a", "local", HostGrantChange::Allow, std::nullopt);
  EXPECT_EQ(text(),
            R"({"a":{"mode":"worktree","hosts":["local"],"once":{}},)"
            R"("b":{"mode":"worktree","hosts":["alpha","zeta"],"once":{)"
            R"("t1":{"host":"zeta","origin":"bot:b:t1","member":"m1","worktree":"/w/one"},)"
            R"("t2":{"host":"local","origin":"bot:b:t1","member":"m1","worktree":"/w/one"}}}})");

  // "revoke" takes the host's one-task grants with it; "revokeTask" leaves the hosts alone.
  change_host_grant(root(), "b", "zeta", HostGrantChange::Revoke, std::nullopt);
  change_host_grant(root(), "b", "local", HostGrantChange::RevokeTask, task("t2", "local"));
  remove_execution_policy(root(), "a");
  EXPECT_EQ(text(), R"({"b":{"mode":"worktree","hosts":["alpha"],"once":{}}})");

  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat((home_.path() / kExecutionPolicyLockName).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(ExecutionPolicyTest, AMissingEntryCountsAsWorktreeWithNothingGranted) {
  const Once request{"local", "bot:b:t1", "m1", "/w/one"};
  EXPECT_EQ(read_execution_mode(root(), "b"), ExecutionMode::Worktree);
  EXPECT_EQ(policy_failure_of([&] { check_host_access(root(), "b", request, "t1", false); }),
            kNotIsolated);
  EXPECT_FALSE(fs::exists(file()));

  // "legacy" holds only once stored, and then refuses host exceptions.
  write_execution_mode(root(), "b", ExecutionMode::Legacy);
  EXPECT_EQ(read_execution_mode(root(), "b"), ExecutionMode::Legacy);
  EXPECT_EQ(check_host_access(root(), "b", request, std::nullopt, true), HostAccess::Unrestricted);
  EXPECT_EQ(policy_failure_of([&] {
              change_host_grant(root(), "b", "local", HostGrantChange::Allow, std::nullopt);
            }),
            "Select Worktree only before assigning a host exception.");
  // Another bot still has no entry: its first grant creates one in "worktree" mode.
  change_host_grant(root(), "c", "local", HostGrantChange::Allow, std::nullopt);
  EXPECT_EQ(read_bot_execution_policy(root(), "c").hosts, std::vector<std::string>{"local"});
}

TEST_F(ExecutionPolicyTest, ReadsOnlyAStrictRegularFileOfThisUser) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::string failure;  // empty: read as the worktree entry of bot "b" with host "h"
  };
  const std::string good = R"({"b":{"mode":"worktree","hosts":["h"],"once":{}}})";
  const Case cases[] = {
      {"positional forms, repeated host, white space",
       [](const fs::path& f) {
         testing::write_file(f, R"( {"b":["worktree",["h","h"],{"t":["h","o","m","w"]}]} )"
                                "\n");
       },
       ""},
      {"unknown key in an entry",
       [](const fs::path& f) {
         testing::write_file(f, R"({"b":{"mode":"worktree","hosts":[],"once":{},"note":1}})");
       },
       kInvalid},
      {"unknown key in a grant",
       [](const fs::path& f) {
         testing::write_file(f,
                             R"({"b":{"mode":"worktree","hosts":[],"once":{"t":)"
                             R"({"host":"h","origin":"o","member":"m","worktree":"w","x":""}}}})");
       },
       kInvalid},
      {"missing once",
       [](const fs::path& f) { testing::write_file(f, R"({"b":{"mode":"worktree","hosts":[]}})"); },
       kInvalid},
      {"repeated key",
       [](const fs::path& f) {
         testing::write_file(f,
                             R"({"b":{"mode":"legacy","mode":"worktree","hosts":[],"once":{}}})");
       },
       kInvalid},
      {"hosts of the wrong type",
       [](const fs::path& f) {
         testing::write_file(f, R"({"b":{"mode":"worktree","hosts":"h","once":{}}})");
       },
       kInvalid},
      {"unknown mode",
       [](const fs::path& f) {
         testing::write_file(f, R"({"b":{"mode":"Worktree","hosts":[],"once":{}}})");
       },
       kInvalid},
      {"text after the object", [&](const fs::path& f) { testing::write_file(f, good + "x"); },
       kInvalid},
      {"empty file", [](const fs::path& f) { testing::write_file(f, ""); }, kInvalid},
      {"too large",
       [&](const fs::path& f) {
         testing::write_file(f, good + std::string(kExecutionPolicyMaxBytes, ' '));
       },
       kNotRegular},
      {"a link to a good file",
       [&](const fs::path& f) {
         testing::write_file(f.parent_path() / "elsewhere.json", good);
         fs::create_symlink(f.parent_path() / "elsewhere.json", f);
       },
       kNotRegular},
      {"another user's file",
       [&](const fs::path& f) {
         testing::write_file(f, good);
         ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0);
       },
       kNotRegular},
      {"a directory", [](const fs::path& f) { fs::create_directory(f); }, kNotRegular},
      {"a FIFO", [](const fs::path& f) { ::mkfifo(f.c_str(), 0600); }, kNotRegular},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "another user's file" && ::geteuid() != 0) continue;
    testing::TempDir home;
    const fs::path bots = bots_root_of(home.path()).path;
    const fs::path f = home.path() / kExecutionPolicyName;
    c.make(f);
    if (c.failure.empty()) {
      EXPECT_EQ(read_bot_execution_policy(bots, "b").hosts, std::vector<std::string>{"h"});
      EXPECT_EQ(read_bot_execution_policy(bots, "b").task_ids, std::vector<std::string>{"t"});
      continue;
    }
    EXPECT_EQ(policy_failure_of([&] { load_execution_policy_file(bots); }), c.failure);
    // No change overwrites a file that cannot be read.
    const bool plain = fs::is_regular_file(fs::symlink_status(f));
    const std::string before = plain ? testing::read_file(f) : "";
    EXPECT_EQ(policy_failure_of([&] { write_execution_mode(bots, "b", ExecutionMode::Worktree); }),
              c.failure);
    if (plain) {
      EXPECT_EQ(testing::read_file(f), before);
    }
  }
}

TEST_F(ExecutionPolicyTest, SwitchingModesDropsGrantsAndTheSameModeKeepsThem) {
  struct Case {
    ExecutionMode stored;
    ExecutionMode next;
    const char* expected;
  };
  const Case cases[] = {
      {ExecutionMode::Worktree, ExecutionMode::Worktree,
       R"({"b":{"mode":"worktree","hosts":["h"],"once":{"t":{"host":"h","origin":"bot:b:t1","member":"m1","worktree":"/w/one"}}}})"},
      {ExecutionMode::Worktree, ExecutionMode::Legacy,
       R"({"b":{"mode":"legacy","hosts":[],"once":{}}})"},
  };
  for (const Case& c : cases) {
    reset_execution_policy(root(), "b");
    change_host_grant(root(), "b", "h", HostGrantChange::Allow, std::nullopt);
    change_host_grant(root(), "b", "h", HostGrantChange::AllowTask, task("t", "h"));
    write_execution_mode(root(), "b", c.next);
    EXPECT_EQ(text(), c.expected);
  }
  // Back from "legacy": nothing comes back.
  write_execution_mode(root(), "b", ExecutionMode::Worktree);
  EXPECT_EQ(text(), R"({"b":{"mode":"worktree","hosts":[],"once":{}}})");
}

TEST_F(ExecutionPolicyTest, TaskChangesNeedTheTaskOnTheChosenHost) {
  reset_execution_policy(root(), "b");
  const std::string before = text();
  for (HostGrantChange change : {HostGrantChange::AllowTask, HostGrantChange::RevokeTask}) {
    EXPECT_EQ(policy_failure_of([&] { change_host_grant(root(), "b", "h", change, std::nullopt); }),
              "Choose a pending task.");
    EXPECT_EQ(
        policy_failure_of([&] { change_host_grant(root(), "b", "h", change, task("t", "other")); }),
        "That task runs on a different host.");
  }
  EXPECT_EQ(text(), before);
}

TEST_F(ExecutionPolicyTest, OneBotHoldsAtMost256HostsAndGrants) {
  reset_execution_policy(root(), "b");
  for (int i = 0; i < 200; ++i) {
    change_host_grant(root(), "b", "h" + std::to_string(i), HostGrantChange::Allow, std::nullopt);
  }
  for (int i = 0; i < 56; ++i) {
    change_host_grant(root(), "b", "h0", HostGrantChange::AllowTask,
                      task("t" + std::to_string(i), "h0"));
  }
  const std::string full = text();
  EXPECT_EQ(policy_failure_of(
                [&] { change_host_grant(root(), "b", "x", HostGrantChange::Allow, std::nullopt); }),
            "Too many host permissions for this bot.");
  EXPECT_EQ(policy_failure_of([&] {
              change_host_grant(root(), "b", "h0", HostGrantChange::AllowTask, task("t99", "h0"));
            }),
            "Too many host permissions for this bot.");
  EXPECT_EQ(text(), full);
  // Replacing a grant or re-adding a host stays within the limit.
  change_host_grant(root(), "b", "h1", HostGrantChange::Allow, std::nullopt);
  change_host_grant(root(), "b", "h0", HostGrantChange::AllowTask, task("t0", "h0", "/w/two"));
}

TEST_F(ExecutionPolicyTest, AChangeThatWouldOutgrowTheFileWritesNothing) {
  // Long host ids take the file close to its 262,144-byte limit.
  for (int i = 0; i < 25; ++i) {
    change_host_grant(root(), "b", std::to_string(i) + std::string(10000, 'h'),
                      HostGrantChange::Allow, std::nullopt);
  }
  const std::string near = text();
  ASSERT_GT(near.size(), kExecutionPolicyMaxBytes - 12000);
  EXPECT_EQ(policy_failure_of([&] {
              change_host_grant(root(), "b", std::string(12000, 'x'), HostGrantChange::Allow,
                                std::nullopt);
            }),
            "The execution policy is too large.");
  EXPECT_EQ(text(), near);
}

TEST_F(ExecutionPolicyTest, AccessChecksTheOriginThenTheHostsThenTheExactGrant) {
  reset_execution_policy(root(), "b");
  change_host_grant(root(), "b", "always", HostGrantChange::Allow, std::nullopt);
  change_host_grant(root(), "b", "local", HostGrantChange::AllowTask, task("t1", "local"));
  struct Case {
    const char* name;
    Once request;
    std::optional<std::string> task_id;
    std::optional<HostAccess> access;  // none: refused with `failure`
    std::string failure;
  };
  const std::string not_direct = "Host access is only available from the owner's direct bot chat.";
  const Case cases[] = {
      {"always-allowed host",
       {"always", "bot:b:t9", "m9", "/x"},
       std::nullopt,
       HostAccess::AlwaysAllowed,
       ""},
      {"exact grant", {"local", "bot:b:t1", "m1", "/w/one"}, "t1", HostAccess::OneTask, ""},
      {"worktree one character off",
       {"local", "bot:b:t1", "m1", "/w/onE"},
       "t1",
       std::nullopt,
       kNotIsolated},
      {"another member", {"local", "bot:b:t1", "m2", "/w/one"}, "t1", std::nullopt, kNotIsolated},
      {"no task id",
       {"local", "bot:b:t1", "m1", "/w/one"},
       std::nullopt,
       std::nullopt,
       kNotIsolated},
      {"a channel of the bot",
       {"always", "bot:b:ch-c1", "m1", "/x"},
       std::nullopt,
       std::nullopt,
       not_direct},
      {"another bot's chat",
       {"always", "bot:c:t1", "m1", "/x"},
       std::nullopt,
       std::nullopt,
       not_direct},
      {"no origin", {"always", "", "m1", "/x"}, std::nullopt, std::nullopt, not_direct},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.access) {
      EXPECT_EQ(check_host_access(root(), "b", c.request, c.task_id, false), *c.access);
    } else {
      EXPECT_EQ(
          policy_failure_of([&] { check_host_access(root(), "b", c.request, c.task_id, false); }),
          c.failure);
    }
  }
  EXPECT_EQ(read_bot_execution_policy(root(), "b").task_ids, std::vector<std::string>{"t1"});
}

TEST_F(ExecutionPolicyTest, OneGrantUsedTwiceAtOncePassesOnce) {
  const Once request{"local", "bot:b:t1", "m1", "/w/one"};
  for (int round = 0; round < 20; ++round) {
    reset_execution_policy(root(), "b");
    change_host_grant(root(), "b", "local", HostGrantChange::AllowTask, task("t1", "local"));
    std::atomic<int> passed{0};
    std::vector<std::string> failures(2);
    std::latch start(2);
    std::vector<std::thread> starts;
    for (int i = 0; i < 2; ++i) {
      starts.emplace_back([&, i] {
        start.arrive_and_wait();
        try {
          if (check_host_access(root(), "b", request, "t1", true) == HostAccess::OneTask) ++passed;
        } catch (const ExecutionPolicyError& error) {
          failures[static_cast<size_t>(i)] = error.what();
        }
      });
    }
    for (std::thread& t : starts) t.join();
    ASSERT_EQ(passed.load(), 1);
    const std::string& failure = failures[0].empty() ? failures[1] : failures[0];
    // The loser saw the grant either gone before its check or gone when it came to use it.
    EXPECT_TRUE(failure == kGrantGone || failure == kNotIsolated) << failure;
    EXPECT_TRUE(read_bot_execution_policy(root(), "b").task_ids.empty());
  }
}

TEST_F(ExecutionPolicyTest, WritersInTwoProcessesLoseNoEntry) {
  constexpr int kEach = 40;
  reset_execution_policy(root(), "b");
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int status = 0;
      try {
        for (int i = 0; i < kEach; ++i) {
          change_host_grant(root(), "b", "p" + std::to_string(p) + "-" + std::to_string(i),
                            HostGrantChange::Allow, std::nullopt);
        }
      } catch (...) {
        status = 1;
      }
      ::_exit(status);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(read_bot_execution_policy(root(), "b").hosts.size(), 2u * kEach);
}

TEST(ExecutionPolicyChoices, TravelAsTheirCamelCaseNames) {
  EXPECT_EQ(core::json::to_string(HostGrantChange::AllowTask), R"("allowTask")");
  EXPECT_EQ(core::json::from_str<ExecutionMode>(R"("worktree")"), ExecutionMode::Worktree);
  EXPECT_THROW(core::json::from_str<HostGrantChange>(R"("allow_task")"), core::json::Error);
}

}  // namespace
}  // namespace vesk::desktop::bots
