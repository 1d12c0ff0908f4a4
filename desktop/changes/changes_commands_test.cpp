// The change commands through the dispatcher on a real worktree with a bare remote.
#include "desktop/changes/changes_commands.hpp"

#include <gtest/gtest.h>

#include "desktop/ipc/testing/command_harness.hpp"
#include "desktop/workspace/workspace_service.hpp"
#include "testing/git_repo.hpp"

namespace vesk::desktop::changes {
namespace {

namespace json = core::json;

ipc::CommandTable changes_table() {
  ipc::CommandTable table;
  register_changes_commands(table);
  return table;
}

class ChangesCommands : public ::testing::Test {
 protected:
  void SetUp() override { known_.replace("r1", {repo_.root().string()}); }
  std::string args(const std::string& rest = "") const {
    std::string text = "{\"worktreePath\":" + json::to_string(repo_.root().string());
    if (!rest.empty()) text += "," + rest;
    return text + "}";
  }

  testing::GitRepo repo_;
  ipc::testing::CommandHarness harness_{changes_table()};
  std::shared_ptr<workspace::WorkspaceService> workspace_ =
      harness_.manage(std::make_shared<workspace::WorkspaceService>(nullptr, nullptr));
  workspace::KnownWorktrees& known_ = workspace_->known_worktrees;
};

TEST_F(ChangesCommands, EachCommandOnALocalWorktree) {
  repo_.write("README.md", "hello again\n");
  repo_.write("a.txt", "a\n");
  repo_.write("b.txt", "b\n");
  ipc::testing::expect_command_cases(
      harness_,
      {
          {"diff of the working tree", "read_file_diff",
           args(R"("relativePath":"README.md","source":{"kind":"unstaged"})"), true,
           R"({"original":"hello\n","modified":"hello again\n"})", ""},
          {"stage one", "stage_change", args(R"("relativePath":"README.md")"), true, "null", ""},
          {"unstage it, originalPath null", "unstage_change",
           args(R"("relativePath":"README.md","originalPath":null)"), true, "null", ""},
          {"stage several", "stage_changes", args(R"("relativePaths":["README.md","a.txt"])"), true,
           "null", ""},
          {"discard an untracked file", "discard_changes", args(R"("relativePaths":["b.txt"])"),
           true, "null", ""},
          {"commit, allowPushed without amend", "commit_changes",
           args(
               R"("summary":"Change readme","description":"Body","amend":false,"allowPushed":true)"),
           true, "null", ""},
          {"last message", "get_last_commit_message", args(), true,
           R"({"summary":"Change readme","description":"Body"})", ""},
          {"push", "push_branch", args(), true, "null", ""},
          {"fetch", "fetch_remote", args(), true, "null", ""},
          {"pull", "pull_branch", args(R"("kind":"fastForward")"), true, "null", ""},
          {"force push", "force_push_branch", args(), true, "null", ""},
          {"history, limit 0", "list_commits", args(R"("limit":0)"), true, "", ""},
          {"limit -1", "list_commits", args(R"("limit":-1)"), false, "", ""},
          {"limit 2^32", "list_commits", args(R"("limit":4294967296)"), false, "", ""},
          {"no such commit", "list_commit_files", args(R"("hash":"0000000")"), false, "", ""},
      });
  EXPECT_FALSE(std::filesystem::exists(repo_.root() / "b.txt"));
  EXPECT_EQ(testing::git(repo_.remote(), {"log", "-1", "--format=%s", "main"}), "Change readme");

  const ipc::Reply sync = harness_.call("get_branch_sync", args());
  ASSERT_TRUE(sync.ok) << json::to_string(sync.value);

  const ipc::Reply files =
      harness_.call("list_commit_files", args("\"hash\":" + json::to_string(repo_.head())));
  ASSERT_TRUE(files.ok) << json::to_string(files.value);
  EXPECT_NE(json::to_string(files.value).find("a.txt"), std::string::npos);

  const ipc::Reply history = harness_.call("list_commits", args(R"("limit":5)"));
  ASSERT_TRUE(history.ok);
  EXPECT_EQ(history.value.as_array().size(), 2u);
}

TEST_F(ChangesCommands, ArgumentErrorsComeBeforeTheWorktreeIsResolved) {
  const ipc::Reply reply =
      harness_.call("list_commits", R"({"worktreePath":"/nowhere","limit":-1})");
  EXPECT_FALSE(reply.ok);
  ASSERT_TRUE(reply.value.is_string()) << json::to_string(reply.value);
  EXPECT_NE(reply.value.as_string().find("limit"), std::string::npos);

  ipc::testing::expect_command_cases(
      harness_,
      {
          {"unknown worktree", "stage_changes", R"({"worktreePath":"/nowhere","relativePaths":[]})",
           false, R"({"kind":"worktreeNotFound","message":"worktree not found: /nowhere"})", ""},
          {"draft without the settings store", "draft_commit_message", args(), false, "", ""},
      });
}

}  // namespace
}  // namespace vesk::desktop::changes
