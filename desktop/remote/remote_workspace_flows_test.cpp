#include "desktop/remote/remote_workspace_flows.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "desktop/remote/host_registry_checkouts.hpp"
#include "desktop/remote/host_registry_error.hpp"
#include "desktop/remote/project_ids.hpp"
#include "desktop/remote/ssh_test_host.hpp"
#include "desktop/workspace/projects.hpp"
#include "testing/git_repo.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::remote {
namespace {

using testing::failure_text;

const std::filesystem::path kResources = VESK_RESOURCE_FOLDER;

class Flows : public ::testing::Test {
 protected:
  Flows()
      : db_(persistence::open_app_database(persistence::app_database_path(home_.path()))),
        state_(home_.path(), db_),
        projects_(db_, nullptr) {}

  void SetUp() override {
    if (!host_.ready()) GTEST_SKIP() << host_.why();
    box_ = state_.registry.save_remote_host(std::nullopt, "Box", "box", std::nullopt);
    state_.hosts.entry_for(
        HostServerConfig{.host_id = box_.id, .alias = box_.alias, .resource_folder = kResources});
    host_.take_runs();
  }
  void TearDown() override { state_.hosts.close_all(); }

  // Fills the saved list to its limit with checkouts elsewhere.
  void fill_registry() {
    std::vector<RemoteWorkspace> saved;
    for (size_t i = 0; i < kMaxRemoteCheckouts; ++i) {
      const std::string path = "/elsewhere/" + std::to_string(i);
      saved.push_back({.id = "00000000-0000-4000-8000-" +
                             std::string(12 - std::to_string(i).size(), '0') + std::to_string(i),
                       .host_id = box_.id,
                       .checkout = {.path = path,
                                    .git_common_dir = path + "/.git",
                                    .git_identity = "1:" + std::to_string(i),
                                    .head = "abc"}});
    }
    state_.registry.replace_remote_checkouts(saved);
  }

  Host host_;
  testing::GitRepo repo_;
  testing::TempDir home_;
  std::shared_ptr<persistence::AppDatabase> db_;
  RemoteState state_;
  workspace::WorkspaceService projects_;
  RemoteHost box_;
};

TEST_F(Flows, ImportSavesTheHostsAnswerAndAgainKeepsItsId) {
  const RemoteWorkspace first =
      import_remote_project(state_, box_.id, repo_.root().native(), std::string("folder"));
  EXPECT_EQ(first.host_id, box_.id);
  EXPECT_EQ(first.checkout.path, std::filesystem::canonical(repo_.root()).native());
  EXPECT_EQ(first.checkout.head, repo_.head());
  EXPECT_EQ(first.scope_id, "folder");

  repo_.write("next.txt", "next\n");
  const std::string head = repo_.commit_all("next");
  const RemoteWorkspace again =
      import_remote_project(state_, box_.id, repo_.root().native(), std::nullopt);
  EXPECT_EQ(again.id, first.id);
  EXPECT_EQ(again.checkout.head, head);
  EXPECT_EQ(again.scope_id, std::nullopt);
  EXPECT_EQ(state_.registry.load_remote_checkouts(), std::vector<RemoteWorkspace>{again});

  EXPECT_EQ(failure_text<RemoteWorkspaceError>([&] {
              import_remote_project(state_, "0f8fad5b-d9cb-469f-a165-70867728950e",
                                    repo_.root().native(), std::nullopt);
            }),
            "No remote host has that ID");
}

// A clone of the project's origin, and a worktree of the local project, both made on the host
// from an origin the host reaches over ssh.
TEST_F(Flows, CloneAndProjectWorktreeAreMadeOnTheHost) {
  write_program(host_.bin() / "ssh",
                "exec '" + (host_.sshd().wrapper_dir() / "ssh").native() + "' \"$@\"\n");
  const std::string origin = host_.sshd().url(repo_.remote());
  repo_.git({"remote", "set-url", "origin", origin});

  const RemoteWorkspace clone = clone_remote_project(state_, box_.id, origin + "/", std::nullopt);
  EXPECT_EQ(clone.display_name, "remote");
  EXPECT_EQ(clone.checkout.head, repo_.head());
  EXPECT_EQ(clone.linked_repo_id, std::nullopt);

  const workspace::Repo project = workspace::add_repo(projects_, repo_.root(), std::nullopt);
  const RemoteWorkspace worktree =
      create_remote_project_worktree(state_, projects_, project.id, box_.id, "main", "work");
  EXPECT_EQ(worktree.linked_repo_id, project.id);
  EXPECT_EQ(worktree.checkout.branch, "work");
  EXPECT_EQ(worktree.checkout.head, repo_.head());
  EXPECT_EQ(worktree.display_name, std::nullopt);
  EXPECT_EQ(state_.registry.load_remote_checkouts().size(), 2u);
}

// The project's origin is checked before the host is reached: a project whose origin is a
// local folder is refused without any ssh run.
TEST_F(Flows, AProjectWorktreeChecksTheOriginBeforeItReachesTheHost) {
  const workspace::Repo project = workspace::add_repo(projects_, repo_.root(), std::nullopt);
  EXPECT_EQ(failure_text<RemoteWorkspaceError>([&] {
              create_remote_project_worktree(state_, projects_, project.id, box_.id, "main",
                                             "work");
            }),
            "Choose a direct HTTPS or SSH Git origin, without a password, token, query, or "
            "fragment.");
  EXPECT_EQ(host_.take_runs(), 0);
}

TEST_F(Flows, AWorkersWorktreeIsMadeBesideItsParent) {
  const RemoteWorkspace parent =
      import_remote_project(state_, box_.id, repo_.root().native(), std::string("folder"));
  const RemoteWorkspace worker =
      prepare_worker_worktree(state_, box_, parent, "vesk-task-0a1b2c3d");
  const std::filesystem::path made =
      std::filesystem::path(parent.checkout.path).parent_path() / "vesk-task-0a1b2c3d";
  EXPECT_EQ(worker.checkout.path, made.native());
  EXPECT_EQ(worker.checkout.branch, "vesk-task-0a1b2c3d");
  EXPECT_EQ(worker.checkout.git_identity, parent.checkout.git_identity);
  EXPECT_EQ(worker.scope_id, "folder");
  EXPECT_NE(worker.id, parent.id);
  EXPECT_EQ(repo_.git({"-C", made.native(), "rev-parse", "--abbrev-ref", "HEAD"}),
            "vesk-task-0a1b2c3d");

  const AgentWorktree agent =
      prepare_agent_worktree(state_, "vesk-ssh://" + worker.id, "vesk-task-00000001", {});
  EXPECT_EQ(agent.project_id, ssh_project_id(box_.id, parent.checkout.git_identity));
  EXPECT_EQ(agent.workspace.checkout.branch, "vesk-task-00000001");
  // Under the local project its parent is linked to, while that project is listed.
  const workspace::Repo project = workspace::add_repo(projects_, repo_.root(), std::nullopt);
  open_remote_checkout(state_, box_, parent.checkout, {.linked_repo_id = project.id});
  EXPECT_EQ(prepare_agent_worktree(state_, "vesk-ssh://" + parent.id, "vesk-task-00000003",
                                   workspace::load_repos(projects_))
                .project_id,
            project.id);
  EXPECT_EQ(failure_text<RemoteWorkspaceError>([&] {
              prepare_agent_worktree(state_, "vesk-ssh://0f8fad5b-d9cb-469f-a165-70867728950e",
                                     "vesk-task-00000002", {});
            }),
            "The SSH worktree no longer belongs to a registered project.");
  EXPECT_EQ(failure_text<RemoteWorkspaceError>(
                [&] { prepare_agent_worktree(state_, "vesk-ssh:x", "vesk-task-00000002", {}); }),
            "The SSH worktree identifier is invalid");

  host_.take_runs();
  for (const char* branch : {"vesk-task-0A1B2C3D", "vesk-task-0a1b2c3", "task-0a1b2c3d00"}) {
    EXPECT_EQ(failure_text<RemoteWorkspaceError>(
                  [&] { prepare_worker_worktree(state_, box_, parent, branch); }),
              "Invalid worker branch.")
        << branch;
  }
  RemoteWorkspace rootless = parent;
  rootless.checkout.path = "nowhere";
  EXPECT_EQ(failure_text<RemoteWorkspaceError>(
                [&] { prepare_worker_worktree(state_, box_, rootless, "vesk-task-0a1b2c3d"); }),
            "The remote worktree has no parent folder.");
  EXPECT_EQ(host_.take_runs(), 0);
  EXPECT_EQ(state_.registry.load_remote_checkouts().size(), 4u);
}

// The checks that can be made here come before any ssh run; the import learns of a full list
// only in its save, after the host answered.
TEST_F(Flows, RefusalsBeforeTheHostIsAsked) {
  EXPECT_EQ(failure_text<RemoteWorkspaceError>(
                [&] { clone_remote_project(state_, box_.id, "file:///tmp/x.git", std::nullopt); }),
            "Choose a direct HTTPS or SSH Git origin, without a password, token, query, or "
            "fragment.");
  EXPECT_EQ(failure_text<RemoteWorkspaceError>([&] {
              create_remote_project_worktree(state_, projects_, "no-such-project", box_.id, "main",
                                             "work");
            }),
            "That local project is no longer available");
  EXPECT_EQ(host_.take_runs(), 0);

  const workspace::Repo project = workspace::add_repo(projects_, repo_.root(), std::nullopt);
  fill_registry();
  const std::string full = "Remove a saved checkout before adding another";
  EXPECT_EQ(failure_text<RemoteWorkspaceError>([&] {
              clone_remote_project(state_, box_.id, "https://example.com/tools.git", std::nullopt);
            }),
            full);
  EXPECT_EQ(failure_text<RemoteWorkspaceError>([&] {
              create_remote_project_worktree(state_, projects_, project.id, box_.id, "main",
                                             "work");
            }),
            full);
  EXPECT_EQ(host_.take_runs(), 0);

  EXPECT_EQ(failure_text<RemoteWorkspaceError>([&] {
              import_remote_project(state_, box_.id, repo_.root().native(), std::nullopt);
            }),
            full);
  EXPECT_GT(host_.take_runs(), 0);
  EXPECT_EQ(state_.registry.load_remote_checkouts().size(), kMaxRemoteCheckouts);

  RemoteWorkspace parent = state_.registry.load_remote_checkouts().front();
  EXPECT_EQ(failure_text<RemoteWorkspaceError>(
                [&] { prepare_worker_worktree(state_, box_, parent, "vesk-task-0a1b2c3d"); }),
            "Remove an SSH checkout before starting a worker in a new worktree.");
}

}  // namespace
}  // namespace vesk::desktop::remote
