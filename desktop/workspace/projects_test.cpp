#include "desktop/workspace/projects.hpp"

#include <cstdlib>

#include "core/git/run_git.hpp"
#include "core/text/trim.hpp"
#include "desktop/persistence/project_tables.hpp"
#include "desktop/workspace/workspace_test_fixture.hpp"

namespace vesk::desktop::workspace {
namespace {

using persistence::Repo;
using testing::WorkspaceFixture;
namespace fs = std::filesystem;
namespace json = core::json;

class ProjectsTest : public WorkspaceFixture {};

TEST_F(ProjectsTest, AddRepoRegistersTheMainWorktreeOfWhatIsGiven) {
  const fs::path repo = make_repo("work/app", true);
  fs::create_directories(repo / "src" / "deep");
  vesk::testing::git(repo,
                     {"worktree", "add", "--quiet", "-b", "feature", (temp / "feature").string()});

  const Repo from_sub =
      answer<Repo>("add_repo", R"({"path":)" + quoted(repo / "src" / "deep") + "}");
  EXPECT_EQ(from_sub.path, fs::canonical(repo).string());
  EXPECT_EQ(from_sub.name, "app");
  EXPECT_EQ(from_sub.folder_id, std::nullopt);
  EXPECT_EQ(from_sub.id.size(), 36u);

  // A linked worktree answers the project listed already, whatever folder is asked for.
  const json::Value folder = ok("create_folder", R"({"name":"Work"})");
  const std::string folder_id = json::from_value<persistence::Folder>(folder).id;
  const Repo from_worktree =
      answer<Repo>("add_repo", R"({"path":)" + quoted(temp / "feature") + R"(,"folderId":)" +
                                   quoted(folder_id) + "}");
  EXPECT_EQ(from_worktree, from_sub);
  EXPECT_EQ(answer<std::vector<Repo>>("list_repos"), std::vector<Repo>{from_sub});
  // The answer's keys, in order.
  EXPECT_EQ(json::to_string(from_sub),
            R"({"id":")" + from_sub.id + R"(","name":"app","path":)" + quoted(from_sub.path) +
                R"(,"folderId":null,"linkedRootId":null,"missing":false})");
}

TEST_F(ProjectsTest, AddRepoRefusesWhatIsNoWorkingRepository) {
  fs::create_directories(temp / "plain");
  vesk::testing::write_file(temp / "file.txt", "x");
  vesk::testing::git(temp.path(), {"init", "--quiet", "--bare", (temp / "bare.git").string()});
  struct Case {
    fs::path path;
    std::string kind;
    std::string message;
  };
  const std::vector<Case> cases = {
      {temp / "plain", "notAGitRepo",
       (temp / "plain").string() + " is not inside a git repository"},
      {temp / "file.txt", "notAGitRepo",
       (temp / "file.txt").string() + " is not inside a git repository"},
      {temp / "missing", "notAGitRepo",
       (temp / "missing").string() + " is not inside a git repository"},
      {temp / "bare.git", "bareRepo", "bare repositories are not supported"},
  };
  for (const Case& c : cases) {
    const auto [kind, message] = refused("add_repo", R"({"path":)" + quoted(c.path) + "}");
    EXPECT_EQ(kind, c.kind) << c.path;
    EXPECT_EQ(message, c.message) << c.path;
  }
  EXPECT_TRUE(persistence::list_repo_rows(*db).empty());
}

TEST_F(ProjectsTest, CreateProjectChecksTheName) {
  fs::create_directories(temp / "parent" / "taken");
  vesk::testing::write_file(temp / "parent" / "taken" / "keep.txt", "mine");
  const std::string letters100(100, 'a');
  std::string accented100;  // 100 characters, 200 bytes
  for (int i = 0; i < 100; ++i) accented100 += "\u00e9";
  struct Case {
    std::string name;
    std::string kind;  // empty: created
    std::string message;
  };
  const std::string chars =
      "invalid name: the project name cannot contain / \\ : * ? \" < > | or control characters";
  const std::vector<Case> cases = {
      {"  spaced  ", "", ""},
      {letters100, "", ""},
      {letters100 + "a", "invalidName",
       "invalid name: the project name is longer than 100 characters"},
      {accented100, "", ""},
      {"   ", "invalidName", "invalid name: the project name is empty"},
      {"dot. ", "invalidName", "invalid name: dot. is not a valid folder name"},
      {"a/b", "invalidName", chars},
      {"a\tb", "invalidName", chars},
      {"taken", "alreadyExists", (temp / "parent" / "taken").string() + " already exists"},
  };
  for (const Case& c : cases) {
    const std::string args =
        R"({"parentPath":)" + quoted(temp / "parent") + R"(,"name":)" + quoted(c.name) + "}";
    if (c.kind.empty()) {
      const Repo repo = answer<Repo>("create_project", args);
      const std::string trimmed(core::text::trim(c.name));
      EXPECT_EQ(repo.name, trimmed);
      EXPECT_TRUE(fs::is_directory(temp / "parent" / trimmed / ".git")) << trimmed;
    } else {
      const auto [kind, message] = refused("create_project", args);
      EXPECT_EQ(kind, c.kind) << c.name;
      EXPECT_EQ(message, c.message) << c.name;
    }
  }
  EXPECT_EQ(vesk::testing::read_file(temp / "parent" / "taken" / "keep.txt"), "mine");
  EXPECT_EQ(
      refused("create_project", R"({"parentPath":)" + quoted(temp / "nowhere") + R"(,"name":"x"})"),
      std::make_pair(std::string("pathNotFound"),
                     "location not found: " + (temp / "nowhere").string()));
}

TEST_F(ProjectsTest, CreateProjectWithoutGitLeavesNoFolder) {
  fs::create_directories(temp / "empty-path");
  const std::string saved = std::getenv("PATH");
  ::setenv("PATH", (temp / "empty-path").c_str(), 1);
  EXPECT_THROW(create_project(*service, temp.path(), "fresh", std::nullopt), core::git::GitError);
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_FALSE(fs::exists(temp / "fresh"));
  EXPECT_TRUE(persistence::list_repo_rows(*db).empty());
}

TEST_F(ProjectsTest, MoveAndRemoveStoredProjects) {
  const fs::path repo_path = make_repo("one", true);
  const Repo repo = answer<Repo>("add_repo", R"({"path":)" + quoted(repo_path) + "}");
  const auto top = json::from_value<persistence::Folder>(ok("create_folder", R"({"name":"Top"})"));
  const auto sub = json::from_value<persistence::Folder>(
      ok("create_folder", R"({"name":"Sub","parentId":)" + quoted(top.id) + "}"));
  const std::string args_prefix = R"({"repoId":)" + quoted(repo.id) + R"(,"folderId":)";

  ok("move_repo", args_prefix + quoted(sub.id) + "}");
  EXPECT_EQ(persistence::find_repo(*db, repo.id)->folder_id, sub.id);
  ok("move_repo", args_prefix + "null}");
  EXPECT_EQ(persistence::find_repo(*db, repo.id)->folder_id, std::nullopt);
  EXPECT_EQ(refused("move_repo", args_prefix + R"("nope"})").first, "folderNotFound");

  persistence::upsert_worktree_meta(*db, fs::canonical(repo_path).string(), "main");
  service->known_worktrees.replace(repo.id, {repo_path});
  ok("remove_repo", R"({"repoId":)" + quoted(repo.id) + "}");
  EXPECT_TRUE(persistence::list_repo_rows(*db).empty());
  EXPECT_TRUE(persistence::list_worktree_meta(*db).empty());
  EXPECT_EQ(service->known_worktrees.owner(repo_path), std::nullopt);
  EXPECT_TRUE(fs::is_directory(repo_path / ".git"));
  EXPECT_EQ(refused("remove_repo", R"({"repoId":)" + quoted(repo.id) + "}"),
            std::make_pair(std::string("repoNotFound"), "repository not found: " + repo.id));
}

TEST_F(ProjectsTest, RemovingAProjectWhoseFolderIsGoneSucceeds) {
  const fs::path repo_path = make_repo("gone", true);
  const Repo repo = answer<Repo>("add_repo", R"({"path":)" + quoted(repo_path) + "}");
  fs::remove_all(repo_path);
  // A stored project whose folder is gone is still listed, not marked missing.
  EXPECT_EQ(answer<std::vector<Repo>>("list_repos"), std::vector<Repo>{repo});
  ok("remove_repo", R"({"repoId":)" + quoted(repo.id) + "}");
  EXPECT_TRUE(answer<std::vector<Repo>>("list_repos").empty());
}

TEST_F(ProjectsTest, RepoRefsReadsTheBranches) {
  const fs::path repo_path = make_repo("refs", true);
  vesk::testing::git(repo_path, {"branch", "topic"});
  const Repo repo = answer<Repo>("add_repo", R"({"path":)" + quoted(repo_path) + "}");
  const auto refs =
      answer<core::git::RepoRefs>("repo_refs", R"({"repoId":)" + quoted(repo.id) + "}");
  EXPECT_EQ(refs.default_base, "main");
  EXPECT_EQ(refs.refs, (std::vector<std::string>{"main", "topic"}));
}

TEST_F(ProjectsTest, SshProjectIdsAreRefusedUntilRemoteHostsExist) {
  const std::string canonical = "vesk-ssh-project:0b6d5f1e-8c3e-4f5a-9d6b-2f1e0c9a8b7d";
  for (const std::string command : {"remove_repo", "repo_refs"}) {
    EXPECT_EQ(
        refused(command, R"({"repoId":)" + quoted(canonical) + "}"),
        std::make_pair(std::string("internal"),
                       std::string("background task failed: SSH worktrees are unavailable.")));
    EXPECT_EQ(refused(command, R"({"repoId":"vesk-ssh-project:nope"})").second,
              "background task failed: The SSH worktree identifier is invalid");
  }
}

}  // namespace
}  // namespace vesk::desktop::workspace
