#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "desktop/ipc/ipc_error.hpp"
#include "desktop/remote/host_registry_checkouts.hpp"
#include "desktop/remote/host_registry_state.hpp"
#include "desktop/remote/server_calls.hpp"
#include "desktop/remote/ssh_test_host.hpp"
#include "desktop/worktrees/worktree_routing.hpp"
#include "testing/git_repo.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::remote {
namespace {

namespace op = rpc::operation;
using testing::failure_text;

const std::filesystem::path kResources = VESK_RESOURCE_FOLDER;

// A repository on the host saved as a checkout of the host "box", resolved by its SSH path.
class HostCheckout : public ::testing::Test {
 protected:
  HostCheckout()
      : db_(persistence::open_app_database(persistence::app_database_path(home_.path()))),
        state_(home_.path(), db_) {}

  void SetUp() override {
    if (!host_.ready()) GTEST_SKIP() << host_.why();
    RemoteHost box = state_.registry.save_remote_host(std::nullopt, "Box", "box", std::nullopt);
    HostServerEntry& entry = *state_.hosts.entry_for(
        HostServerConfig{.host_id = box.id, .alias = box.alias, .resource_folder = kResources});
    const auto checkout =
        call_server<rpc::RemoteCheckout>(entry, rpc::request::Inspect{repo_.root().native()});
    saved_ = open_remote_checkout(state_, box, checkout, {});
  }
  void TearDown() override { state_.hosts.close_all(); }

  worktrees::WorktreeTarget target(const std::string& id) {
    return worktrees::resolve_remote_worktree(&state_, "vesk-ssh://" + id, "no registry");
  }

  Host host_;
  testing::GitRepo repo_;
  testing::TempDir home_;
  std::shared_ptr<persistence::AppDatabase> db_;
  RemoteState state_;
  RemoteWorkspace saved_;
};

TEST_F(HostCheckout, StatusOnTheHostIsGitsOwn) {
  repo_.write("README.md", "changed\nmore\n");
  repo_.write("notes/new.txt", "new\n");
  repo_.write("staged.txt", "staged\n");
  repo_.git({"add", "staged.txt"});

  const auto target = this->target(saved_.id);
  const auto& remote = std::get<worktrees::RemoteWorktree>(target);
  EXPECT_EQ(remote.host_id, saved_.host_id);
  EXPECT_EQ(remote.checkout, saved_.checkout);

  // As a worktree command runs it: through the workspace service's remote checkouts.
  workspace::WorkspaceService service(db_, nullptr);
  service.remote_checkouts =
      std::shared_ptr<worktrees::RemoteCheckoutRegistry>(std::shared_ptr<void>(), &state_);
  const rpc::WorktreeStatus status =
      worktrees::run_worktree_operation(service, "vesk-ssh://" + saved_.id, op::Status{});
  EXPECT_EQ(status, op::Status{}.run(repo_.root()));
  std::vector<std::string> paths;
  for (const auto& file : std::get<0>(status)) paths.push_back(file.path);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"README.md", "notes/new.txt", "staged.txt"}));
  EXPECT_EQ(std::get<1>(status), repo_.head());
}

TEST_F(HostCheckout, FailuresKeepTheServersKindAndText) {
  const auto target = this->target(saved_.id);
  try {
    worktrees::run_on_target(target, op::Read{"missing.txt"});
    ADD_FAILURE() << "a missing file was read";
  } catch (const ipc::AppError& error) {
    EXPECT_EQ(error.kind(), ipc::IpcErrorKind::PathNotFound) << error.what();
  }
  EXPECT_EQ(failure_text<worktrees::TargetError>([&] { this->target(std::string(36, 'a')); }),
            "The SSH worktree identifier is invalid");
  EXPECT_EQ(failure_text<worktrees::TargetError>(
                [&] { this->target("0f8fad5b-d9cb-469f-a165-70867728950e"); }),
            "That remote checkout is no longer registered");

  // A link that cannot be made is internal, with the connection's own text.
  state_.hosts.close_host(saved_.host_id);
  worktrees::RemoteWorktree closed = std::get<worktrees::RemoteWorktree>(target);
  closed.server = std::make_shared<HostServerEntry>(closed.server->config);
  close_entry(*closed.server);
  try {
    worktrees::run_on_target(closed, op::Status{});
    ADD_FAILURE() << "a closed entry answered";
  } catch (const ipc::AppError& error) {
    EXPECT_EQ(error.kind(), ipc::IpcErrorKind::Internal);
    EXPECT_FALSE(std::string(error.what()).empty());
  }
}

}  // namespace
}  // namespace vesk::desktop::remote
