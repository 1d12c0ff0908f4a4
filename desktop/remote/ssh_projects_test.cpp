// SSH projects over a real app database: one project per repository and host, its first checkout
// as main entry, checkouts shown under a linked local project, moving, and forgetting while a
// terminal uses a checkout.
#include <gtest/gtest.h>

#include "desktop/remote/host_registry_checkouts.hpp"
#include "desktop/remote/project_ids.hpp"
#include "testing/temp_dir.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::remote {
namespace {

using persistence::Repo;
using vesk::testing::failure_text;
using workspace::SshProjectError;

class SshProjects : public ::testing::Test {
 protected:
  SshProjects()
      : state_(home_.path(),
               persistence::open_app_database(persistence::app_database_path(home_.path()))),
        box_(state_.registry.save_remote_host(std::nullopt, "Box", "box", std::nullopt)),
        other_(state_.registry.save_remote_host(std::nullopt, "Other", "other", std::nullopt)) {}

  RemoteWorkspace open(const RemoteHost& host, const std::string& path, const std::string& identity,
                       const CheckoutRequest& request = {}) {
    return open_remote_checkout(state_, host,
                                {.path = path,
                                 .git_common_dir = "/c/" + identity,
                                 .git_identity = identity,
                                 .branch = "main",
                                 .head = "abc"},
                                request);
  }
  std::vector<std::string> names(const workspace::SshProjectListing& listing) {
    std::vector<std::string> out;
    for (const Repo& repo : listing.projects) out.push_back(repo.id + " " + repo.name);
    return out;
  }

  vesk::testing::TempDir home_;
  RemoteState state_;
  RemoteHost box_;
  RemoteHost other_;
};

TEST_F(SshProjects, OneProjectPerRepositoryAndHostWithItsFirstCheckoutAsMain) {
  const RemoteWorkspace main = open(box_, "/src/shop", "1:1", {.scope_id = "f1"});
  const RemoteWorkspace worktree = open(box_, "/src/shop-fix", "1:1");
  open(other_, "/src/shop", "1:1");

  const auto listing = state_.list_ssh_projects({});
  const std::string shop = ssh_project_id(box_.id, "1:1");
  EXPECT_EQ(names(listing),
            (std::vector<std::string>{shop + " shop", ssh_project_id(other_.id, "1:1") + " shop"}));
  EXPECT_EQ(listing.projects[0].path, "vesk-ssh://" + main.id);
  EXPECT_EQ(listing.projects[0].folder_id, "f1");
  const auto& entries = listing.worktrees.at(shop);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[0].is_main);
  EXPECT_FALSE(entries[1].is_main);
  EXPECT_EQ(entries[1].path, "vesk-ssh://" + worktree.id);
  EXPECT_EQ(entries[1].destination,
            (worktrees::WorktreeDestination{
                .host_id = box_.id, .label = "Box", .path = "/src/shop-fix"}));
}

TEST_F(SshProjects, ACheckoutLinkedToAListedLocalProjectIsListedUnderIt) {
  open(box_, "/src/app-remote", "2:2", {.linked_repo_id = "local-1"});
  const Repo local{.id = "local-1", .name = "app", .path = "/home/me/app"};
  const auto linked = state_.list_ssh_projects({local});
  EXPECT_TRUE(linked.projects.empty());
  ASSERT_EQ(linked.worktrees.at("local-1").size(), 1u);
  EXPECT_FALSE(linked.worktrees.at("local-1")[0].is_main);
  // Without the local project it is an SSH project of its own again.
  EXPECT_EQ(names(state_.list_ssh_projects({})),
            std::vector<std::string>{ssh_project_id(box_.id, "2:2") + " app-remote"});
}

TEST_F(SshProjects, MovingAndForgettingTakeEveryCheckoutOfTheProject) {
  open(box_, "/src/shop", "1:1");
  open(box_, "/src/shop-fix", "1:1");
  const RemoteWorkspace kept = open(box_, "/src/blog", "3:3");
  const std::string shop = ssh_project_id(box_.id, "1:1");

  state_.move_ssh_project(shop, "f2", {});
  for (const RemoteWorkspace& row : state_.registry.load_remote_checkouts()) {
    EXPECT_EQ(row.scope_id, row.id == kept.id ? std::nullopt : std::optional<std::string>("f2"));
  }

  std::vector<std::string> asked;
  state_.worktree_terminals_in_use = [&](const std::string& path) {
    asked.push_back(path);
    return asked.size() == 2;  // the second checkout still has a terminal
  };
  EXPECT_EQ(failure_text<SshProjectError>([&] { state_.forget_ssh_project(shop, {}); }),
            "Close the SSH terminals before forgetting this checkout.");
  EXPECT_EQ(state_.registry.load_remote_checkouts().size(), 3u);

  state_.worktree_terminals_in_use = [](const std::string&) { return false; };
  state_.forget_ssh_project(shop, {});
  EXPECT_EQ(state_.registry.load_remote_checkouts(), std::vector<RemoteWorkspace>{kept});
  EXPECT_EQ(failure_text<SshProjectError>([&] { state_.move_ssh_project(shop, std::nullopt, {}); }),
            "That SSH project is no longer registered");
}

}  // namespace
}  // namespace vesk::desktop::remote
