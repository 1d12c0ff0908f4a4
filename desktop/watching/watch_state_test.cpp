// Watching real worktrees through the commands, with the events the program sends captured.
#include "desktop/watching/watch_state.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "desktop/ipc/events.hpp"
#include "desktop/ipc/testing/command_harness.hpp"
#include "desktop/watching/watch_commands.hpp"
#include "desktop/watching/worktree_events.hpp"
#include "desktop/workspace/workspace_service.hpp"
#include "testing/git_repo.hpp"

namespace vesk::desktop::watching {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using namespace std::chrono_literals;

struct SentEvent {
  std::string name;
  json::Value payload;
};

ipc::CommandTable watch_table() {
  ipc::CommandTable table;
  register_watch_commands(table);
  return table;
}

class Watching : public ::testing::Test {
 protected:
  void SetUp() override {
    auto events = std::make_shared<ipc::EventRegistry>();
    events->record<WorktreeChanged>();
    events->record<core::watch::WorktreeChangesChanged>();
    harness_.manage(events);
    harness_.manage(
        std::make_shared<persistence::WorktreeWatchState>(persistence::new_worktree_watch_state()));
    harness_.app().set_broadcast([this](std::string_view name, const json::Value& payload,
                                        const std::optional<std::string>&) {
      {
        std::lock_guard lock(mutex_);
        sent_.push_back({std::string(name), payload});
      }
      arrived_.notify_all();
      return std::optional<std::string>();
    });
    known_.replace("r1", {a_.root().string(), b_.root().string()});
  }
  void TearDown() override { harness_.call("watch_worktree", R"({"worktreePath":null})"); }

  ipc::Reply watch(const fs::path& path) {
    return harness_.call("watch_worktree",
                         "{\"worktreePath\":" + json::to_string(path.string()) + "}");
  }
  // Waits until an event of that name satisfying `wanted` was sent (15 s at most) and answers it.
  std::optional<SentEvent> wait_for(const std::string& name,
                                    std::function<bool(const json::Value&)> wanted) {
    std::unique_lock lock(mutex_);
    std::optional<SentEvent> found;
    arrived_.wait_for(lock, 15s, [&] {
      for (const SentEvent& event : sent_) {
        if (event.name == name && wanted(event.payload)) {
          found = event;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  static uint64_t version_of(const json::Value& value) {
    return json::from_value<uint32_t>(*value.get("version"));
  }

  testing::GitRepo a_;
  testing::GitRepo b_;
  ipc::testing::CommandHarness harness_{watch_table()};
  std::shared_ptr<workspace::WorkspaceService> workspace_ =
      harness_.manage(std::make_shared<workspace::WorkspaceService>(nullptr, nullptr));
  workspace::KnownWorktrees& known_ = workspace_->known_worktrees;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<SentEvent> sent_;
};

TEST_F(Watching, SamePathTwiceThenOtherPathsKeepVersionsGrowing) {
  a_.write("README.md", "changed\n");
  const ipc::Reply first = watch(a_.root());
  ASSERT_TRUE(first.ok) << json::to_string(first.value);
  EXPECT_EQ(version_of(first.value), 1u);
  EXPECT_EQ(*first.value.get("git"), json::Value(true));
  EXPECT_EQ(*first.value.get("worktreePath"), json::Value(a_.root().string()));
  EXPECT_EQ(first.value.get("files")->as_array().size(), 1u);

  const ipc::Reply again = watch(a_.root());
  ASSERT_TRUE(again.ok);
  EXPECT_TRUE(again.value.is_null());

  const ipc::Reply b = watch(b_.root());
  ASSERT_TRUE(b.ok) << json::to_string(b.value);
  const ipc::Reply back = watch(a_.root());
  ASSERT_TRUE(back.ok) << json::to_string(back.value);
  EXPECT_GT(version_of(b.value), version_of(first.value));
  EXPECT_GT(version_of(back.value), version_of(b.value));
}

TEST_F(Watching, RefusalsAndStopping) {
  ipc::testing::expect_command_cases(
      harness_,
      {
          {"nothing watched, stop", "watch_worktree", R"({"worktreePath":null})", true, "null", ""},
          {"refresh of another path", "refresh_changes", R"({"worktreePath":"/elsewhere"})", true,
           "null", ""},
          {"unknown worktree", "watch_worktree", R"({"worktreePath":"/elsewhere"})", false,
           R"({"kind":"worktreeNotFound","message":"worktree not found: /elsewhere"})", ""},
          {"ssh worktree", "watch_worktree",
           R"({"worktreePath":"vesk-ssh://0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b"})", false,
           R"({"kind":"internal","message":"background task failed: SSH worktrees are unavailable."})",
           ""},
          {"malformed ssh id", "watch_worktree", R"({"worktreePath":"vesk-ssh://X"})", false,
           R"({"kind":"internal","message":"background task failed: The SSH worktree identifier is invalid"})",
           ""},
      });
}

TEST_F(Watching, ACommitSendsGitInBothEventsAndRefreshForcesAVersion) {
  a_.write("notes.txt", "one\n");
  const ipc::Reply first = watch(a_.root());
  ASSERT_TRUE(first.ok) << json::to_string(first.value);
  const uint64_t start = version_of(first.value);

  a_.commit_all("notes");
  const auto changed = wait_for(
      "worktree-changed", [](const json::Value& v) { return *v.get("git") == json::Value(true); });
  ASSERT_TRUE(changed) << "no worktree-changed with git after a commit";
  EXPECT_EQ(*changed->payload.get("worktreePath"), json::Value(a_.root().string()));
  const auto list = wait_for("worktree-changes-changed", [&](const json::Value& v) {
    return version_of(v) > start && *v.get("git") == json::Value(true) &&
           v.get("files")->as_array().empty();
  });
  ASSERT_TRUE(list) << "no change list with git after a commit";

  const ipc::Reply refreshed = harness_.call(
      "refresh_changes", "{\"worktreePath\":" + json::to_string(a_.root().string()) + "}");
  ASSERT_TRUE(refreshed.ok);
  const uint64_t after = version_of(list->payload);
  EXPECT_TRUE(wait_for("worktree-changes-changed", [&](const json::Value& v) {
    return version_of(v) > after;
  })) << "a forced refresh of an unchanged worktree sent no new version";
}

TEST_F(Watching, AWorktreeTooLargeToWatchIsPolled) {
  for (int i = 0; i < 4'001; ++i) fs::create_directories(b_.root() / "many" / std::to_string(i));
  const ipc::Reply first = watch(b_.root());
  ASSERT_TRUE(first.ok) << json::to_string(first.value);
  const uint64_t start = version_of(first.value);
  // Nothing changes, yet the forced poll keeps publishing.
  EXPECT_TRUE(wait_for("worktree-changes-changed", [&](const json::Value& v) {
    return version_of(v) > start + 1;
  })) << "no two polls of an unwatchable worktree";
}

}  // namespace
}  // namespace vesk::desktop::watching
