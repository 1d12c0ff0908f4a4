// Removing worktrees and cleaning up their branches on real repositories.
#include "desktop/worktrees/worktree_removal.hpp"

#include <gtest/gtest.h>

#include "core/failure/failure.hpp"
#include "core/git/run_git.hpp"
#include "core/git/worktree_removal.hpp"
#include "desktop/ipc/testing/command_harness.hpp"
#include "desktop/persistence/project_tables.hpp"
#include "desktop/worktrees/worktree_commands.hpp"
#include "rpc/operation.hpp"
#include "testing/git_repo.hpp"

namespace vesk::desktop::worktrees {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using core::git::RemoveWorktreeResult;

class WorktreeRemoval : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = persistence::open_app_database(persistence::app_database_path(data_.path()));
    persistence::upsert_repo_by_path(*db_, persistence::Repo{"r1", "work", repo_.root().string()});
    service_ = std::make_shared<workspace::WorkspaceService>(db_, nullptr);
    harness_.manage(service_);
  }

  // A worktree made by git beside the repository, on a new branch (none: detached).
  fs::path add_worktree(const std::string& name, bool detached = false) {
    const fs::path folder = data_.path() / name;
    if (detached) {
      repo_.git({"worktree", "add", "-q", "--detach", folder.string()});
    } else {
      repo_.git({"worktree", "add", "-q", "-b", name, folder.string()});
    }
    persistence::upsert_worktree_meta(*db_, folder.string(), "main");
    service_->known_worktrees.add("r1", folder.string());
    return folder;
  }
  ipc::Reply remove(const std::string& path, bool force) {
    return harness_.call("remove_worktree",
                         "{\"repoId\":\"r1\",\"worktreePath\":" + json::to_string(path) +
                             ",\"force\":" + (force ? "true" : "false") + "}");
  }
  static std::string result(const std::string& branch, bool deleted, const std::string& reason) {
    return "{\"branch\":" + (branch.empty() ? "null" : json::to_string(branch)) +
           ",\"branchDeleted\":" + (deleted ? "true" : "false") +
           ",\"branchKeptReason\":" + (reason.empty() ? "null" : json::to_string(reason)) + "}";
  }
  bool branch_exists(const std::string& branch) const {
    return testing::git_status(repo_.root(),
                               {"rev-parse", "--verify", "-q", "refs/heads/" + branch}) == 0;
  }

  testing::GitRepo repo_;
  testing::TempDir data_;
  std::shared_ptr<persistence::AppDatabase> db_;
  std::shared_ptr<workspace::WorkspaceService> service_;
  ipc::testing::CommandHarness harness_{[] {
    ipc::CommandTable table;
    register_worktree_commands(table);
    return table;
  }()};
};

TEST_F(WorktreeRemoval, RefusalsLeaveTheWorktreeInPlace) {
  const fs::path changed = add_worktree("changed");
  testing::write_file(changed / "untracked.txt", "new\n");
  const std::string root = repo_.root().string();
  ipc::testing::expect_command_cases(
      harness_,
      {
          {"main", "remove_worktree",
           "{\"repoId\":\"r1\",\"worktreePath\":" + json::to_string(root) + ",\"force\":false}",
           false,
           R"({"kind":"cannotRemoveMainWorktree","message":"the main worktree cannot be removed"})",
           ""},
          {"main, forced", "remove_worktree",
           "{\"repoId\":\"r1\",\"worktreePath\":" + json::to_string(root + "/") +
               ",\"force\":true}",
           false, "", "cannotRemoveMainWorktree"},
          {"changes", "remove_worktree",
           "{\"repoId\":\"r1\",\"worktreePath\":" + json::to_string(changed.string()) +
               ",\"force\":false}",
           false,
           R"({"kind":"worktreeHasChanges","message":"the worktree has uncommitted changes"})", ""},
          {"unknown", "remove_worktree",
           R"({"repoId":"r1","worktreePath":"/no/such","force":false})", false,
           R"({"kind":"worktreeNotFound","message":"worktree not found: /no/such"})", ""},
          {"ssh id", "remove_worktree",
           R"({"repoId":"r1","worktreePath":"vesk-ssh://0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b","force":true})",
           false,
           R"({"kind":"internal","message":"background task failed: SSH worktrees are unavailable."})",
           ""},
          {"malformed ssh id", "remove_worktree",
           R"({"repoId":"r1","worktreePath":"vesk-ssh:x","force":true})", false,
           R"({"kind":"internal","message":"background task failed: The SSH worktree identifier is invalid"})",
           ""},
      });
  EXPECT_TRUE(fs::exists(changed / "untracked.txt"));

  const ipc::Reply forced = remove(changed.string() + "/", true);
  ASSERT_TRUE(forced.ok) << json::to_string(forced.value);
  EXPECT_EQ(json::to_string(forced.value), result("changed", true, ""));
  EXPECT_FALSE(fs::exists(changed));
  EXPECT_FALSE(service_->known_worktrees.owner(changed.string()).has_value());
  EXPECT_EQ(persistence::list_worktree_meta(*db_).count(changed.string()), 0u);
}

TEST_F(WorktreeRemoval, BranchCleanUpCases) {
  const fs::path pruned = add_worktree("pruned");
  fs::remove_all(pruned);
  const fs::path detached = add_worktree("detached", true);
  const fs::path unmerged = add_worktree("unmerged");
  testing::git(unmerged, {"commit", "--allow-empty", "-q", "-m", "own work"});

  struct Case {
    fs::path path;
    bool force;
    std::string answer;
  };
  const Case cases[] = {
      {pruned, false, result("pruned", true, "")},
      {detached, false, result("", false, "")},
      {unmerged, true, result("unmerged", false, "the branch has commits that are not merged")},
  };
  for (const Case& c : cases) {
    const ipc::Reply reply = remove(c.path.string(), c.force);
    EXPECT_TRUE(reply.ok) << c.path;
    EXPECT_EQ(json::to_string(reply.value), c.answer) << c.path;
  }
  EXPECT_TRUE(branch_exists("unmerged"));
  EXPECT_EQ(repo_.git({"worktree", "list", "--porcelain"}).find("pruned"), std::string::npos);
}

TEST_F(WorktreeRemoval, AMergedHeadDeletesASquashedBranchOnlyAtThatCommit) {
  const fs::path squashed = add_worktree("squashed");
  testing::git(squashed, {"commit", "--allow-empty", "-q", "-m", "squashed work"});
  const std::string head = testing::git(squashed, {"rev-parse", "HEAD"});
  const fs::path moved = add_worktree("moved");
  testing::git(moved, {"commit", "--allow-empty", "-q", "-m", "later work"});

  EXPECT_EQ(remove_project_worktree(*service_, "r1", moved.string(), false, head),
            (RemoveWorktreeResult{"moved", false, "the branch has commits that are not merged"}));
  EXPECT_EQ(remove_project_worktree(*service_, "r1", squashed.string(), false, head),
            (RemoveWorktreeResult{"squashed", true, std::nullopt}));
  EXPECT_FALSE(branch_exists("squashed"));
}

TEST_F(WorktreeRemoval, AStorageFailureAfterGitRemovedTheWorktreeSaysSo) {
  const fs::path gone = add_worktree("gone");
  db_->run([](core::sqlite::Connection& c) { c.exec("DROP TABLE worktree_meta"); });
  const ipc::Reply reply = remove(gone.string(), false);
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(*reply.value.get("kind"), json::Value("storage"));
  EXPECT_TRUE(
      reply.value.get("message")->as_string().starts_with("the worktree was removed, but "));
  EXPECT_FALSE(fs::exists(gone));
  EXPECT_TRUE(branch_exists("gone"));  // the branch is not touched after a failure
}

// The removal that merged pull requests use: a database failure is kind storage as well.
TEST_F(WorktreeRemoval, AnUnreadableProjectListIsAStorageError) {
  const fs::path folder = add_worktree("gone");
  db_->run([](core::sqlite::Connection& c) {
    c.exec("DROP TABLE linked_exclusions; DROP TABLE repos");
  });
  try {
    remove_project_worktree(*service_, "r1", folder.string(), false, std::nullopt);
    ADD_FAILURE() << "removed";
  } catch (const ipc::AppError& e) {
    EXPECT_EQ(e.kind(), ipc::IpcErrorKind::Storage);
    EXPECT_EQ(e.message(), "app database error: no such table: repos");
  }
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(WorktreeRemoval, TheOperationRemovesTheWorktreeItRunsIn) {
  const fs::path changed = add_worktree("remote-changed");
  testing::write_file(changed / "untracked.txt", "new\n");
  const auto failure_of_run = [](const rpc::Operation& op, const fs::path& worktree) {
    try {
      rpc::run_local(op, worktree);
    } catch (const std::exception& e) {
      return core::failure_of(e);
    }
    return core::Failure{};
  };
  EXPECT_EQ(
      failure_of_run(rpc::operation::RemoveWorktree{false, std::nullopt}, repo_.root()),
      (core::Failure{core::FailureKind::ChangeRefused, "the main worktree cannot be removed"}));
  EXPECT_EQ(failure_of_run(rpc::operation::RemoveWorktree{false, std::nullopt}, changed),
            (core::Failure{core::FailureKind::WorktreeHasChanges,
                           "the worktree has uncommitted changes"}));
  const json::Value answer =
      rpc::run_local(rpc::operation::RemoveWorktree{true, std::nullopt}, changed);
  EXPECT_EQ(json::to_string(answer), result("remote-changed", true, ""));
  EXPECT_FALSE(fs::exists(changed));
}

}  // namespace
}  // namespace vesk::desktop::worktrees
