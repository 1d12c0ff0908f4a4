// The workspace commands on SSH projects, over a real app database and remote registry: the
// project list, its worktrees and branches, moving it into a folder, and removing it while a
// terminal still uses one of its checkouts.
#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "desktop/ipc/testing/command_harness.hpp"
#include "desktop/remote/host_registry_checkouts.hpp"
#include "desktop/remote/host_registry_state.hpp"
#include "desktop/remote/project_ids.hpp"
#include "desktop/workspace/workspace_commands.hpp"
#include "desktop/workspace/workspace_service.hpp"
#include "desktop/worktrees/worktree_commands.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::remote {
namespace {

namespace json = core::json;

class SshProjectCommands : public ::testing::Test {
 protected:
  SshProjectCommands()
      : database_(persistence::open_app_database(persistence::app_database_path(home_.path()))),
        harness_(table()) {
    state_ = harness_.manage(std::make_shared<RemoteState>(home_.path(), database_));
    auto service = harness_.manage(std::make_shared<workspace::WorkspaceService>(
        database_, [this] { return home_ / "worktrees"; }));
    service->remote_checkouts = state_;
    service->ssh_projects = state_;
    box_ = state_->registry.save_remote_host(std::nullopt, "Box", "box", std::nullopt);
  }

  static ipc::CommandTable table() {
    ipc::CommandTable table;
    workspace::register_workspace_commands(table);
    worktrees::register_worktree_commands(table);
    return table;
  }
  RemoteWorkspace open(const std::string& path, std::optional<std::string> branch) {
    return open_remote_checkout(*state_, box_,
                                {.path = path,
                                 .git_common_dir = "/srv/shop/.git",
                                 .git_identity = "7:7",
                                 .branch = std::move(branch),
                                 .head = "abc"},
                                {});
  }
  ipc::Reply call(std::string_view command, const std::string& args) {
    return harness_.call(command, args);
  }

  vesk::testing::TempDir home_;
  std::shared_ptr<persistence::AppDatabase> database_;
  ipc::testing::CommandHarness harness_;
  std::shared_ptr<RemoteState> state_;
  RemoteHost box_;
};

TEST_F(SshProjectCommands, ListedWithWorktreesAndTheFirstCheckoutsBranch) {
  const RemoteWorkspace main = open("/srv/shop", "main");
  const RemoteWorkspace fix = open("/srv/shop-fix", "fix");
  const std::string id = ssh_project_id(box_.id, "7:7");
  const std::string project = R"({"repoId":")" + id + R"("})";

  const ipc::Reply repos = call("list_repos", "{}");
  ASSERT_TRUE(repos.ok);
  EXPECT_EQ(json::to_string(repos.value),
            R"([{"id":")" + id + R"(","name":"shop","path":"vesk-ssh://)" + main.id +
                R"(","folderId":null,"linkedRootId":null,"missing":false}])");

  const ipc::Reply worktrees = call("list_worktrees", project);
  ASSERT_TRUE(worktrees.ok) << json::to_string(worktrees.value);
  ASSERT_EQ(worktrees.value.as_array().size(), 2u);
  EXPECT_EQ(worktrees.value.as_array()[1].get("path")->as_string(), "vesk-ssh://" + fix.id);
  EXPECT_EQ(json::to_string(*worktrees.value.as_array()[1].get("destination")),
            R"({"hostId":")" + box_.id + R"(","label":"Box","path":"/srv/shop-fix"})");

  EXPECT_EQ(json::to_string(call("repo_refs", project).value),
            R"({"defaultBase":"main","refs":["main"]})");
  open("/srv/shop", std::nullopt);
  const ipc::Reply detached = call("repo_refs", project);
  EXPECT_FALSE(detached.ok);
  EXPECT_EQ(json::to_string(detached.value),
            R"({"kind":"changeRefused","message":"Open a named remote branch first."})");
}

TEST_F(SshProjectCommands, MovedIntoAFolderAndRemovedOnceNoTerminalUsesIt) {
  open("/srv/shop", "main");
  const std::string id = ssh_project_id(box_.id, "7:7");
  const ipc::Reply folder =
      call("create_folder", R"({"name":"Work","parentId":null,"sourcePath":null})");
  ASSERT_TRUE(folder.ok) << json::to_string(folder.value);
  const std::string folder_id = folder.value.get("id")->as_string();
  ASSERT_TRUE(
      call("move_repo", R"({"repoId":")" + id + R"(","folderId":")" + folder_id + R"("})").ok);
  EXPECT_EQ(call("list_repos", "{}").value.as_array()[0].get("folderId")->as_string(), folder_id);

  bool in_use = true;
  state_->worktree_terminals_in_use = [&](const std::string&) { return in_use; };
  const std::string args = R"({"repoId":")" + id + R"("})";
  const ipc::Reply refused = call("remove_repo", args);
  EXPECT_EQ(
      json::to_string(refused.value),
      R"({"kind":"internal","message":"background task failed: Close the SSH terminals before forgetting this checkout."})");
  in_use = false;
  ASSERT_TRUE(call("remove_repo", args).ok);
  EXPECT_EQ(json::to_string(call("list_repos", "{}").value), "[]");
  EXPECT_TRUE(state_->registry.load_remote_checkouts().empty());
}

}  // namespace
}  // namespace vesk::desktop::remote
