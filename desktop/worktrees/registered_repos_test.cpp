#include "desktop/worktrees/registered_repos.hpp"

#include "desktop/files/files_commands.hpp"
#include "desktop/workspace/workspace_test_fixture.hpp"

namespace vesk::desktop::worktrees {
namespace {

using persistence::Repo;
using workspace::testing::WorkspaceFixture;
namespace fs = std::filesystem;
namespace json = core::json;

class RegisteredReposTest : public WorkspaceFixture {};

TEST_F(RegisteredReposTest, AnswersProjectsAndTheirWorktrees) {
  AppRegisteredRepos view(harness.app());
  EXPECT_TRUE(view.list_projects().empty());

  const fs::path main = make_repo("main", true);
  vesk::testing::git(main, {"worktree", "add", "--quiet", "-b", "one", (temp / "one").string()});
  vesk::testing::git(main, {"worktree", "add", "--quiet", "-b", "two", (temp / "two").string()});
  const Repo repo = answer<Repo>("add_repo", R"({"path":)" + quoted(main) + "}");
  EXPECT_EQ(view.list_projects(), (std::vector<ProjectEntry>{{repo.id, "main"}}));

  const std::string root = fs::canonical(temp.path()).string();
  EXPECT_EQ(view.local_worktree_paths(repo.id),
            (std::vector<WorktreePathEntry>{
                {root + "/main", true}, {root + "/one", true}, {root + "/two", true}}));
  EXPECT_EQ(service->known_worktrees.owner(root + "/two/"), repo.id);
  EXPECT_EQ(std::get<0>(view.project_worktree_paths(repo.id)),
            (std::vector<WorktreePathEntry>{
                {root + "/main", true}, {root + "/one", false}, {root + "/two", false}}));
  const auto worktrees = std::get<0>(view.project_worktrees(repo.id));
  ASSERT_EQ(worktrees.size(), 3u);
  EXPECT_EQ(worktrees[1].branch, "one");
  EXPECT_TRUE(worktrees[0].is_main);

  // An id that names nothing is an empty list, not a failure.
  EXPECT_TRUE(view.local_worktree_paths("nothing").empty());
  EXPECT_TRUE(std::get<0>(view.project_worktree_paths("nothing")).empty());
  EXPECT_TRUE(std::get<0>(view.project_worktrees("nothing")).empty());
  EXPECT_TRUE(std::get<0>(view.project_worktree_paths(
                              "vesk-ssh-project:0b6d5f1e-8c3e-4f5a-9d6b-2f1e0c9a8b7d"))
                  .empty());

  // A project whose folder is gone answers git's failure as text.
  fs::remove_all(main);
  EXPECT_TRUE(view.local_worktree_paths(repo.id).empty());
  EXPECT_FALSE(std::get<1>(view.project_worktree_paths(repo.id)).empty());
}

// The file commands find a worktree of a project just added, before its worktrees were listed.
TEST_F(RegisteredReposTest, AProjectJustAddedIsKnownToTheFileCommands) {
  ipc::CommandTable table;
  files::register_files_commands(table);
  ipc::testing::CommandHarness files(std::move(table));
  files.manage(service);
  auto read = [&](const fs::path& worktree) {
    return files.call("read_file",
                      R"({"worktreePath":)" + quoted(worktree) + R"(,"relativePath":"README.md"})");
  };

  const fs::path main = make_repo("main", true);
  const std::string root = fs::canonical(temp.path()).string();
  vesk::testing::git(main, {"worktree", "add", "--quiet", "-b", "one", root + "/one"});
  const Repo repo = answer<Repo>("add_repo", R"({"path":)" + quoted(main) + "}");
  for (const fs::path& worktree : {fs::path(repo.path), fs::path(root + "/one")}) {
    const ipc::Reply reply = read(worktree);
    ASSERT_TRUE(reply.ok) << worktree << ": " << json::to_string(reply.value);
    EXPECT_EQ(*reply.value.get("content"), json::Value("hi\n"));
  }
  // A folder of no project stays unknown.
  const fs::path other = make_repo("other", true);
  const ipc::Reply outside = read(other);
  EXPECT_FALSE(outside.ok);
  EXPECT_EQ(
      json::to_string(outside.value),
      R"({"kind":"worktreeNotFound","message":"worktree not found: )" + other.string() + R"("})");
}

TEST_F(RegisteredReposTest, ADatabaseFailureIsText) {
  AppRegisteredRepos view(harness.app());
  db->run([](core::sqlite::Connection& c) {
    c.exec("DROP TABLE linked_exclusions; DROP TABLE repos");
  });
  EXPECT_TRUE(view.list_projects().empty());
  EXPECT_EQ(std::get<1>(view.project_worktree_paths("x")).rfind("app database error: ", 0), 0u);
  EXPECT_EQ(std::get<1>(view.project_worktrees("x")).rfind("app database error: ", 0), 0u);
}

WorktreeInfo checkout(std::string path, bool is_main, std::optional<std::string> host = {}) {
  WorktreeInfo info;
  info.path = std::move(path);
  info.is_main = is_main;
  if (host) info.destination = WorktreeDestination{*host, "Box", "/srv"};
  return info;
}

TEST(FindTargetCheckout, MatchesByPathAndHostAndAnyHostWhenNoneIsGiven) {
  const std::vector<WorktreeInfo> both{checkout("/app", true), checkout("/app-b", false),
                                       checkout("/srv/app", true, "box")};
  using Host = std::optional<std::string_view>;
  struct Case {
    std::optional<std::string> path;
    Host host;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt},  // a local and a remote main worktree
      {std::nullopt, Host("local"), "/app"},      {std::nullopt, Host("box"), "/srv/app"},
      {"/srv/app", std::nullopt, "/srv/app"},     {"/app-b", std::nullopt, "/app-b"},
      {"/srv/app", Host("local"), std::nullopt},
  };
  for (const Case& c : cases) {
    const auto found = find_target_checkout(both, c.path, c.host);
    EXPECT_EQ(found ? std::optional(found->path) : std::nullopt, c.found)
        << c.path.value_or("-") << " on " << c.host.value_or("-");
  }
  EXPECT_EQ(find_target_checkout({checkout("/app", true)}, std::nullopt, std::nullopt)->path,
            "/app");
}

}  // namespace
}  // namespace vesk::desktop::worktrees
