#include "desktop/workspace/folder_tree.hpp"

#include "desktop/persistence/project_tables.hpp"
#include "desktop/workspace/workspace_test_fixture.hpp"

namespace vesk::desktop::workspace {
namespace {

using persistence::Folder;
using persistence::Repo;
using testing::WorkspaceFixture;
namespace json = core::json;

class FolderTreeTest : public WorkspaceFixture {
 protected:
  Folder folder(const std::string& name, const std::optional<std::string>& parent = std::nullopt) {
    return answer<Folder>("create_folder", R"({"name":)" + quoted(name) + R"(,"parentId":)" +
                                               (parent ? quoted(*parent) : "null") + "}");
  }
  std::string move_args(const std::string& id, const std::optional<std::string>& parent) {
    return R"({"folderId":)" + quoted(id) + R"(,"parentId":)" +
           (parent ? quoted(*parent) : "null") + "}";
  }
};

TEST_F(FolderTreeTest, NamesAreTrimmedAndBounded) {
  EXPECT_EQ(folder("  Work  ").name, "Work");
  std::string accented;
  for (int i = 0; i < 100; ++i) accented += "\u00e9";
  EXPECT_EQ(folder(accented).name, accented);
  EXPECT_EQ(folder(std::string(100, 'a')).name, std::string(100, 'a'));
  EXPECT_EQ(refused("create_folder", R"({"name":" \t "})"),
            std::make_pair(std::string("invalidName"),
                           std::string("invalid name: the folder name is empty")));
  EXPECT_EQ(
      refused("create_folder", R"({"name":)" + quoted(std::string(101, 'a')) + "}"),
      std::make_pair(std::string("invalidName"),
                     std::string("invalid name: the folder name is longer than 100 characters")));
  const Folder work = answer<std::vector<Folder>>("list_folders")[0];
  const Folder renamed =
      answer<Folder>("rename_folder", R"({"folderId":)" + quoted(work.id) + R"(,"name":" Home "})");
  EXPECT_EQ(renamed.name, "Home");
  EXPECT_EQ(refused("rename_folder", R"({"folderId":"none","name":"x"})"),
            std::make_pair(std::string("folderNotFound"), std::string("folder not found: none")));
}

TEST_F(FolderTreeTest, FoldersNestOneLevelWithoutCycles) {
  const Folder a = folder("A");
  const Folder b = folder("B");
  const Folder a1 = folder("A1", a.id);
  EXPECT_EQ(refused("create_folder", R"({"name":"deep","parentId":)" + quoted(a1.id) + "}").first,
            "folderDepth");
  struct Case {
    std::string name;
    std::string moved;
    std::optional<std::string> parent;
    std::string kind;  // empty: moved
  };
  const std::vector<Case> cases = {
      {"into itself", a.id, a.id, "folderCycle"},
      {"sub-folder into itself", a1.id, a1.id, "folderCycle"},
      {"top-level into its own sub-folder", a.id, a1.id, "folderCycle"},
      {"top-level into another", b.id, a.id, "folderDepth"},
      {"into its own parent", a1.id, a.id, ""},
      {"to another top-level folder", a1.id, b.id, ""},
      {"missing target", a1.id, "nope", "folderNotFound"},
      {"to the top level", a1.id, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const ipc::Reply reply = harness.call("move_folder", move_args(c.moved, c.parent));
    EXPECT_EQ(reply.ok, c.kind.empty()) << c.name;
    if (!c.kind.empty()) {
      EXPECT_EQ(json::to_value(json::from_value<ipc::IpcError>(reply.value).kind).as_string(),
                c.kind)
          << c.name;
    }
  }
  EXPECT_EQ(persistence::find_folder(*db, a1.id)->parent_id, std::nullopt);
  // A row made deeper (as an unlink may leave them) still refuses new sub-folders below it.
  persistence::insert_folder(*db, Folder{.id = "deep-row", .name = "deep", .parent_id = a1.id});
  persistence::set_folder_parent(*db, a1.id, a.id);
  const std::string repo_path = make_repo("r", true).string();
  const Repo repo = answer<Repo>("add_repo", R"({"path":)" + quoted(repo_path) + "}");
  EXPECT_EQ(refused("move_repo", R"({"repoId":)" + quoted(repo.id) + R"(,"folderId":"deep-row"})"),
            std::make_pair(std::string("folderDepth"),
                           std::string("workspaces can contain only one level of groups")));
  ok("move_repo", R"({"repoId":)" + quoted(repo.id) + R"(,"folderId":)" + quoted(a1.id) + "}");
}

TEST_F(FolderTreeTest, DeletingAFolderMovesItsContentsUp) {
  const Folder top = folder("Top");
  const Folder sub1 = folder("Sub1", top.id);
  const Folder sub2 = folder("Sub2", top.id);
  std::vector<Repo> repos;
  for (const std::string name : {"r1", "r2", "r3", "inner"}) {
    repos.push_back(answer<Repo>("add_repo", R"({"path":)" + quoted(make_repo(name, true)) + "}"));
  }
  for (int i = 0; i < 3; ++i) persistence::set_repo_folder(*db, repos[i].id, top.id);
  persistence::set_repo_folder(*db, repos[3].id, sub1.id);

  ok("set_folder_collapsed", R"({"folderId":)" + quoted(sub2.id) + R"(,"collapsed":true})");
  EXPECT_TRUE(persistence::find_folder(*db, sub2.id)->collapsed);
  EXPECT_EQ(refused("set_folder_collapsed", R"({"folderId":"gone","collapsed":true})").first,
            "folderNotFound");

  ok("delete_folder", R"({"folderId":)" + quoted(top.id) + "}");
  EXPECT_EQ(persistence::find_folder(*db, sub1.id)->parent_id, std::nullopt);
  EXPECT_EQ(persistence::find_folder(*db, sub2.id)->parent_id, std::nullopt);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(persistence::find_repo(*db, repos[i].id)->folder_id, std::nullopt);
  EXPECT_EQ(persistence::find_repo(*db, repos[3].id)->folder_id, sub1.id);

  const Folder again = folder("Again");
  const Folder child = folder("Child", again.id);
  persistence::set_repo_folder(*db, repos[0].id, child.id);
  ok("delete_folder", R"({"folderId":)" + quoted(child.id) + "}");
  EXPECT_EQ(persistence::find_repo(*db, repos[0].id)->folder_id, again.id);
  EXPECT_EQ(refused("delete_folder", R"({"folderId":)" + quoted(child.id) + "}").first,
            "folderNotFound");
}

TEST_F(FolderTreeTest, EmptyWorkspaceListsNothing) {
  EXPECT_EQ(json::to_string(ok("list_folders")), "[]");
  EXPECT_EQ(json::to_string(ok("list_repos")), "[]");
}

}  // namespace
}  // namespace vesk::desktop::workspace
