// The saved checkouts as sidebar projects, through the project and worktree list commands over a
// real app database and a real local repository.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>

#include "core/json/json.hpp"
#include "desktop/ipc/testing/command_harness.hpp"
#include "desktop/remote/host_registry_state.hpp"
#include "desktop/remote/project_ids.hpp"
#include "desktop/workspace/projects.hpp"
#include "desktop/workspace/workspace_commands.hpp"
#include "desktop/workspace/workspace_service.hpp"
#include "desktop/worktrees/registered_repos.hpp"
#include "desktop/worktrees/worktree_commands.hpp"
#include "testing/git_repo.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::remote {
namespace {

namespace json = core::json;

rpc::RemoteCheckout checkout(const std::string& path, const std::string& identity,
                             std::optional<std::string> branch) {
  return rpc::RemoteCheckout{.path = path,
                             .git_common_dir = path + "/.git",
                             .git_identity = identity,
                             .branch = std::move(branch),
                             .head = "c0ffee"};
}

class SshProjectsList : public ::testing::Test {
 protected:
  SshProjectsList()
      : database_(persistence::open_app_database(persistence::app_database_path(home_.path()))),
        harness_(table()) {
    state_ = harness_.manage(std::make_shared<RemoteState>(home_.path(), database_));
    service_ = harness_.manage(std::make_shared<workspace::WorkspaceService>(
        database_, [this] { return home_ / "worktrees"; }));
    service_->remote_checkouts = state_;
  }
  static ipc::CommandTable table() {
    ipc::CommandTable table;
    workspace::register_workspace_commands(table);
    worktrees::register_worktree_commands(table);
    return table;
  }
  json::Value ok(std::string_view command, const std::string& args = "{}") {
    const ipc::Reply reply = harness_.call(command, args);
    EXPECT_TRUE(reply.ok) << command << " " << json::to_string(reply.value);
    return reply.value;
  }
  std::vector<std::string> texts(const json::Value& list, const std::string& key) {
    std::vector<std::string> out;
    for (const json::Value& item : list.as_array()) {
      const json::Value* value = item.get(key);
      out.push_back(value->is_null() ? "null" : json::to_string(*value));
    }
    return out;
  }

  testing::TempDir home_;
  std::shared_ptr<persistence::AppDatabase> database_;
  ipc::testing::CommandHarness harness_;
  std::shared_ptr<RemoteState> state_;
  std::shared_ptr<workspace::WorkspaceService> service_;
};

TEST_F(SshProjectsList, CheckoutsBecomeProjectsOrWorktreesOfALocalRepository) {
  testing::GitRepo local_repo;
  const persistence::Repo local =
      workspace::register_repo(*service_, local_repo.root(), std::nullopt);
  const RemoteHost box =
      state_->registry.save_remote_host(std::nullopt, "Box", "box", std::nullopt);
  const RemoteHost pi = state_->registry.save_remote_host(std::nullopt, "Pi", "pi", std::nullopt);
  const std::string folder = "5f0c8e52-1b7a-4d33-9a0e-6c2d4f8b1a90";
  const std::vector<RemoteWorkspace> rows = {
      // The main checkout and a worktree of one repository on the box: one project.
      {"00000000-0000-4000-8000-000000000001", box.id, checkout("/srv/app", "1:2", "main"),
       std::nullopt, folder, std::nullopt},
      {"00000000-0000-4000-8000-000000000002", box.id, checkout("/srv/app-fix", "1:2", "fix"),
       std::nullopt, std::nullopt, "Fix"},
      // The same identity on the Pi is another project; a detached one has no branch.
      {"00000000-0000-4000-8000-000000000003", pi.id, checkout("/home/pi/app", "1:2", std::nullopt),
       std::nullopt, std::nullopt, std::nullopt},
      // Shown under the local repository; one linked to a repository that is gone is its own.
      {"00000000-0000-4000-8000-000000000004", box.id, checkout("/srv/local", "3:4", "feature"),
       local.id, std::nullopt, std::nullopt},
      {"00000000-0000-4000-8000-000000000005", box.id, checkout("/srv/gone", "5:6", "main"),
       "9d9d9d9d-0000-4000-8000-000000000000", std::nullopt, std::nullopt},
  };
  state_->registry.replace_remote_checkouts(rows);

  const std::string app = ssh_project_id(box.id, "1:2");
  const std::string pi_app = ssh_project_id(pi.id, "1:2");
  const std::string gone = ssh_project_id(box.id, "5:6");
  const json::Value repos = ok("list_repos");
  EXPECT_EQ(texts(repos, "id"),
            (std::vector<std::string>{"\"" + local.id + "\"", "\"" + app + "\"",
                                      "\"" + pi_app + "\"", "\"" + gone + "\""}));
  EXPECT_EQ(texts(repos, "path")[1], "\"vesk-ssh://00000000-0000-4000-8000-000000000001\"");
  EXPECT_EQ(texts(repos, "name")[1], "\"app\"");
  EXPECT_EQ(texts(repos, "folderId")[1], "\"" + folder + "\"");

  const json::Value worktrees = ok("list_worktrees", R"({"repoId":")" + app + "\"}");
  EXPECT_EQ(texts(worktrees, "name"), (std::vector<std::string>{"\"app\"", "\"Fix\""}));
  EXPECT_EQ(texts(worktrees, "isMain"), (std::vector<std::string>{"true", "false"}));
  EXPECT_EQ(json::to_string(*worktrees.as_array()[1].get("destination")),
            R"({"hostId":")" + box.id + R"(","label":"Box","path":"/srv/app-fix"})");
  EXPECT_EQ(texts(ok("list_worktrees", R"({"repoId":")" + pi_app + "\"}"), "branch"),
            (std::vector<std::string>{"null"}));
  // The local repository's own worktree first, then the checkout shown under it.
  const json::Value under_local = ok("list_worktrees", R"({"repoId":")" + local.id + "\"}");
  EXPECT_EQ(texts(under_local, "path").back(),
            "\"vesk-ssh://00000000-0000-4000-8000-000000000004\"");
  EXPECT_EQ(texts(under_local, "isMain"), (std::vector<std::string>{"true", "false"}));

  // The bots' view of the projects sees the same.
  worktrees::AppRegisteredRepos view(harness_.app());
  EXPECT_EQ(view.list_projects().size(), 4u);
  EXPECT_EQ(view.list_projects()[1], (worktrees::ProjectEntry{app, "app"}));
  const auto paths =
      std::get<std::vector<worktrees::WorktreePathEntry>>(view.project_worktree_paths(app));
  EXPECT_EQ(paths, (std::vector<worktrees::WorktreePathEntry>{
                       {"vesk-ssh://00000000-0000-4000-8000-000000000001", true},
                       {"vesk-ssh://00000000-0000-4000-8000-000000000002", false}}));
}

TEST_F(SshProjectsList, AnSshProjectIsMovedGivenAnIconAndForgotten) {
  const RemoteHost box =
      state_->registry.save_remote_host(std::nullopt, "Box", "box", std::nullopt);
  state_->registry.replace_remote_checkouts({
      {"00000000-0000-4000-8000-000000000001", box.id, checkout("/srv/app", "1:2", "main"),
       std::nullopt, std::nullopt, std::nullopt},
      {"00000000-0000-4000-8000-000000000002", box.id, checkout("/srv/app-fix", "1:2", "fix"),
       std::nullopt, std::nullopt, std::nullopt},
      {"00000000-0000-4000-8000-000000000003", box.id, checkout("/srv/lib", "3:4", std::nullopt),
       std::nullopt, std::nullopt, std::nullopt},
  });
  const std::string app = ssh_project_id(box.id, "1:2");
  const std::string lib = ssh_project_id(box.id, "3:4");
  const auto call = [&](std::string_view command, const std::string& args) {
    const ipc::Reply reply = harness_.call(command, args);
    return (reply.ok ? "" : "refused: ") + json::to_string(reply.value);
  };
  const auto id_args = [](const std::string& id) { return R"({"repoId":")" + id + "\"}"; };

  EXPECT_EQ(call("repo_refs", id_args(app)), R"({"defaultBase":"main","refs":["main"]})");
  EXPECT_EQ(call("repo_refs", id_args(lib)),
            R"(refused: {"kind":"changeRefused","message":"Open a named remote branch first."})");

  const std::string folder =
      ok("create_folder", R"({"name":"Hosts","parentId":null,"sourcePath":null})")
          .get("id")
          ->as_string();
  EXPECT_EQ(call("move_repo", R"({"repoId":")" + app + R"(","folderId":")" + folder + "\"}"),
            "null");
  for (const RemoteWorkspace& row : state_->registry.load_remote_checkouts()) {
    EXPECT_EQ(row.scope_id,
              row.checkout.git_identity == "1:2" ? std::optional(folder) : std::nullopt);
  }

  const std::string icon = R"(","data":null})";
  EXPECT_EQ(call("sidebar_icon_save", R"({"kind":"host","id":")" + box.id + icon), "null");
  EXPECT_EQ(call("sidebar_icon_save",
                 R"({"kind":"host","id":"0b6c1c4e-6a4f-4d1e-9d43-2f8a0c5f6e21)" + icon),
            R"(refused: {"kind":"changeRefused","message":"Remote host no longer exists"})");
  EXPECT_EQ(call("sidebar_icon_save", R"({"kind":"project","id":")" + app + icon), "null");

  // A terminal in one of its worktrees holds the whole project.
  state_->terminals_use_worktree = [](const std::string& path) {
    return path == "vesk-ssh://00000000-0000-4000-8000-000000000002";
  };
  EXPECT_EQ(call("remove_repo", id_args(app)),
            R"(refused: {"kind":"internal","message":"background task failed: Close the SSH )"
            R"(terminals before forgetting this checkout."})");
  EXPECT_EQ(state_->registry.load_remote_checkouts().size(), 3u);
  state_->terminals_use_worktree = nullptr;
  EXPECT_EQ(call("remove_repo", id_args(app)), "null");
  EXPECT_EQ(texts(ok("list_repos"), "id"), (std::vector<std::string>{"\"" + lib + "\""}));
  EXPECT_EQ(call("remove_repo", id_args(app)),
            R"(refused: {"kind":"internal","message":"background task failed: That SSH project )"
            R"(is no longer registered"})");
}

// The listing reads under the registry lock, so it never sees a change of the list half made.
TEST_F(SshProjectsList, TheListingWaitsForAChangeOfTheRegistry) {
  const RemoteHost box =
      state_->registry.save_remote_host(std::nullopt, "Box", "box", std::nullopt);
  std::unique_lock changing(state_->registry_lock);
  auto listing = std::async(std::launch::async, [&] { return state_->list_ssh_projects({}); });
  EXPECT_EQ(listing.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  state_->registry.replace_remote_checkouts({RemoteWorkspace{
      "00000000-0000-4000-8000-000000000001", box.id, checkout("/srv/app", "1:2", "main")}});
  changing.unlock();
  EXPECT_EQ(listing.get().projects.size(), 1u);
}

}  // namespace
}  // namespace vesk::desktop::remote
