#include "desktop/workspace/linked_folders.hpp"

#include "desktop/persistence/project_tables.hpp"
#include "desktop/workspace/linked_folder_scan.hpp"
#include "desktop/workspace/workspace_test_fixture.hpp"

namespace vesk::desktop::workspace {
namespace {

using persistence::Folder;
using persistence::Repo;
using testing::WorkspaceFixture;
namespace fs = std::filesystem;
namespace json = core::json;

// A directory that counts as a repository for the scan: it holds a `.git` directory.
void fake_repo(const fs::path& folder) {
  fs::create_directories(folder / ".git");
}

std::vector<std::string> relative(const std::vector<ScanEntry>& entries, const fs::path& root) {
  std::vector<std::string> out;
  for (const ScanEntry& entry : entries)
    out.push_back(entry.path.lexically_relative(root).string());
  return out;
}

class LinkedScanTest : public WorkspaceFixture {};

TEST_F(LinkedScanTest, FindsRepositoriesInNameOrderAndSkipsWhatItMust) {
  const fs::path root = temp / "root";
  fake_repo(root / "B" / "proj");
  fake_repo(root / "a" / "proj");
  fake_repo(root / "x" / "y" / "z" / "repo");
  fs::create_directories(root / "empty" / "deeper");
  vesk::testing::write_file(root / "worktree" / ".git", "gitdir: elsewhere\n");
  fake_repo(root / "worktree" / "inner");
  fake_repo(root / "target" / "proj");
  fake_repo(root / "node_modules" / "pkg");
  fake_repo(root / "venv" / "lib");
  fake_repo(root / "__pycache__" / "c");
  fake_repo(root / "build" / "target");  // a repository named target is found
  fake_repo(root / ".cache" / "hidden");
  fake_repo(temp / "elsewhere" / "one");
  fake_repo(temp / "elsewhere" / "two");
  fs::create_directory_symlink(temp / "elsewhere", root / "link");
  vesk::testing::write_file(root / "file.txt", "x");

  const LinkedScan scan = scan_linked_folder(root);
  EXPECT_EQ(relative(scan.repos, root),
            (std::vector<std::string>{"B/proj", "a/proj", "build/target", "x/y/z/repo"}));
  EXPECT_EQ(relative(scan.folders, root),
            (std::vector<std::string>{"B", "a", "build", "x", "x/y", "x/y/z"}));
  EXPECT_FALSE(scan.truncated);
  EXPECT_FALSE(scan.unreadable);
  EXPECT_EQ(scan.repos[3].parent, root / "x" / "y" / "z");
  const LinkedScan again = scan_linked_folder(root);
  EXPECT_EQ(relative(again.repos, root), relative(scan.repos, root));
  EXPECT_EQ(relative(again.folders, root), relative(scan.folders, root));

  const LinkedScan empty = scan_linked_folder(temp / "root" / "empty" / "deeper");
  EXPECT_TRUE(empty.repos.empty() && empty.folders.empty());
  EXPECT_FALSE(empty.truncated || empty.unreadable);
}

// Names that are no UTF-8 sort as their text, U+FFFD in place of each bad byte; names of the same
// text by their paths.
TEST_F(LinkedScanTest, NamesSortAsTheirText) {
  const fs::path root = temp / "root";
  for (const char* name : {"\x81", "z", "\x80", "\xc3\xa9"}) fake_repo(root / name);
  const LinkedScan scan = scan_linked_folder(root);
  EXPECT_EQ(relative(scan.repos, root),
            (std::vector<std::string>{"z", "\xc3\xa9", "\x80", "\x81"}));
}

TEST_F(LinkedScanTest, StopsAtItsDepthAndRepositoryLimits) {
  fs::path eight = temp / "deep";
  for (int level = 1; level < 8; ++level) eight /= "d" + std::to_string(level);
  fake_repo(eight / "at8");
  const LinkedScan found = scan_linked_folder(temp / "deep");
  EXPECT_EQ(found.repos.size(), 1u);
  EXPECT_FALSE(found.truncated);

  fake_repo(eight / "d8" / "at9");
  const LinkedScan cut = scan_linked_folder(temp / "deep");
  EXPECT_EQ(cut.repos.size(), 1u);
  EXPECT_TRUE(cut.truncated);

  for (int i = 0; i < 2001; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "r%05d", i);
    fake_repo(temp / "many" / name);
  }
  const LinkedScan many = scan_linked_folder(temp / "many");
  EXPECT_EQ(many.repos.size(), kMaxScanRepos);
  EXPECT_EQ(many.repos.back().path.filename(), "r01999");
  EXPECT_TRUE(many.truncated);
}

TEST_F(LinkedScanTest, CachedScansLiveLessThanFiveSeconds) {
  const fs::path root = temp / "cached";
  fake_repo(root / "one");
  const SharedScan first = service->scan_cache.scan(root, false);
  fake_repo(root / "two");
  advance(std::chrono::seconds(4));
  EXPECT_EQ(service->scan_cache.scan(root / "", false), first);
  advance(std::chrono::seconds(1));
  const SharedScan second = service->scan_cache.scan(root, false);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->repos.size(), 2u);
  EXPECT_NE(service->scan_cache.scan(root, true), second);
  EXPECT_EQ(service->scan_cache.scan(temp / "absent", false), nullptr);
}

class LinkedFoldersTest : public WorkspaceFixture {
 protected:
  Folder link(const fs::path& directory, const std::string& name = "Linked") {
    return answer<Folder>("create_folder", R"({"name":)" + quoted(name) + R"(,"sourcePath":)" +
                                               quoted(directory) + "}");
  }
};

TEST_F(LinkedFoldersTest, PreviewAndCreateCheckTheDirectory) {
  const fs::path code = temp / "code";
  make_repo("code/app");
  make_repo("code/group/lib");
  make_repo("code/group/tool");
  vesk::testing::write_file(temp / "file.txt", "x");

  EXPECT_EQ(
      answer<LinkedFolderPreview>("preview_linked_folder", R"({"path":)" + quoted(code) + "}"),
      (LinkedFolderPreview{1, 3, false}));
  ok("add_repo", R"({"path":)" + quoted(code / "app") + "}");
  EXPECT_EQ(answer<LinkedFolderPreview>("preview_linked_folder", R"({"path":)" + quoted(code) + "}")
                .projects,
            3u);

  const Folder linked = link(temp.path() / "code" / "");
  EXPECT_EQ(linked.source_path, fs::canonical(code).string());
  EXPECT_EQ(linked.linked_root_id, linked.id);

  struct Case {
    fs::path path;
    std::string kind;
    std::string message;
  };
  const std::string canonical = fs::canonical(code).string();
  const std::vector<Case> cases = {
      {temp / "missing", "pathNotFound", "location not found: " + (temp / "missing").string()},
      {temp / "file.txt", "notADirectory",
       "location is not a folder: " + (temp / "file.txt").string()},
      {code / "app", "linkedFolder",
       canonical + "/app is a git repository; add it as a project instead"},
      {code / "group", "linkedFolder",
       canonical + "/group overlaps a folder that is already linked"},
      {code, "linkedFolder", canonical + " overlaps a folder that is already linked"},
      {temp.path(), "linkedFolder",
       fs::canonical(temp.path()).string() + " overlaps a folder that is already linked"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refused("preview_linked_folder", R"({"path":)" + quoted(c.path) + "}"),
              std::make_pair(c.kind, c.message));
    EXPECT_EQ(refused("create_folder", R"({"name":"L","sourcePath":)" + quoted(c.path) + "}"),
              std::make_pair(c.kind, c.message));
  }
  make_repo("sibling/one");
  link(temp / "sibling", "Sibling");
  EXPECT_EQ(persistence::list_folder_rows(*db).size(), 2u);
}

TEST_F(LinkedFoldersTest, ListingsMirrorTheDirectory) {
  const fs::path code = temp / "code";
  make_repo("code/group/lib");
  const fs::path by_hand = make_repo("code/app");
  const Repo stored = answer<Repo>("add_repo", R"({"path":)" + quoted(by_hand) + "}");
  const Folder linked = link(code);
  const std::string canonical = fs::canonical(code).string();

  const auto folders = answer<std::vector<Folder>>("list_folders");
  ASSERT_EQ(folders.size(), 2u);
  const Folder& group = folders[1];
  EXPECT_EQ(group.id, persistence::linked_entry_id(canonical + "/group"));
  EXPECT_EQ(group.parent_id, linked.id);
  EXPECT_EQ(group.linked_root_id, linked.id);

  const auto repos = answer<std::vector<Repo>>("list_repos");
  ASSERT_EQ(repos.size(), 2u);  // the project added by hand stays a single project
  EXPECT_EQ(repos[0], stored);
  EXPECT_EQ(repos[1].path, canonical + "/group/lib");
  EXPECT_EQ(repos[1].folder_id, group.id);

  // Mirrored items cannot be changed as folders, yet their projects can be found.
  EXPECT_EQ(
      refused("rename_folder", R"({"folderId":)" + quoted(group.id) + R"(,"name":"x"})").first,
      "linkedFolder");
  EXPECT_EQ(refused("move_repo", R"({"repoId":)" + quoted(stored.id) + R"(,"folderId":)" +
                                     quoted(group.id) + "}")
                .first,
            "linkedFolder");
  ok("set_folder_collapsed", R"({"folderId":)" + quoted(group.id) + R"(,"collapsed":true})");
  EXPECT_FALSE(answer<std::vector<Folder>>("list_folders")[1].collapsed);
  EXPECT_EQ(find_repo_by_id(*service, repos[1].id), repos[1]);

  // The directory goes away: listed as missing, and its projects go once the scan is stale.
  fs::rename(code, temp / "moved");
  advance(std::chrono::seconds(5));
  const auto after = answer<std::vector<Folder>>("list_folders");
  ASSERT_EQ(after.size(), 1u);
  EXPECT_TRUE(after[0].missing);
  EXPECT_EQ(refused("repo_refs", R"({"repoId":)" + quoted(repos[1].id) + "}").first,
            "repoNotFound");
}

TEST_F(LinkedFoldersTest, RescanTellsWhetherTheContentsChanged) {
  const fs::path code = temp / "code";
  make_repo("code/one");
  const Folder linked = link(code);
  const std::string args = R"({"folderId":)" + quoted(linked.id) + "}";
  EXPECT_EQ(ok("rescan_linked_folder", args), json::Value(false));  // nothing cached yet
  EXPECT_EQ(ok("rescan_linked_folder", args), json::Value(false));
  make_repo("code/two");
  EXPECT_EQ(ok("rescan_linked_folder", args), json::Value(true));
  EXPECT_EQ(ok("rescan_linked_folder", args), json::Value(false));
  EXPECT_EQ(answer<std::vector<Repo>>("list_repos").size(), 2u);
}

TEST_F(LinkedFoldersTest, UnlinkStoresTheContentsAndDropsExclusions) {
  const fs::path code = temp / "code";
  make_repo("code/group/kept");
  make_repo("code/group/hidden");
  make_repo("code/moved");
  const Folder linked = link(code);
  const auto mirrored = answer<std::vector<Repo>>("list_repos");
  ASSERT_EQ(mirrored.size(), 3u);
  const Repo& hidden = mirrored[0];
  const Repo& moved = mirrored[2];
  ASSERT_EQ(fs::path(hidden.path).filename(), "hidden");
  const auto top = answer<Folder>("create_folder", R"({"name":"Top"})");

  ok("remove_repo", R"({"repoId":)" + quoted(hidden.id) + "}");
  ok("move_repo", R"({"repoId":)" + quoted(moved.id) + R"(,"folderId":)" + quoted(top.id) + "}");
  auto listed = answer<std::vector<Repo>>("list_repos");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, moved.id);  // stored now, in the folder it was moved to
  EXPECT_EQ(listed[0].folder_id, top.id);
  EXPECT_EQ(listed[0].linked_root_id, std::nullopt);
  EXPECT_TRUE(fs::is_directory(hidden.path));

  const std::string args = R"({"folderId":)" + quoted(linked.id) + "}";
  ok("unlink_folder", args);
  EXPECT_EQ(refused("unlink_folder", args),
            std::make_pair(std::string("linkedFolder"),
                           std::string("this folder is not linked to a folder on disk")));
  listed = answer<std::vector<Repo>>("list_repos");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1].name, "kept");
  EXPECT_EQ(listed[1].linked_root_id, std::nullopt);
  EXPECT_TRUE(persistence::list_linked_exclusions(*db, linked.id).empty());
  const auto folders = answer<std::vector<Folder>>("list_folders");
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(folders[0].source_path, std::nullopt);
  EXPECT_EQ(folders[2].name, "group");
  EXPECT_EQ(folders[2].parent_id, linked.id);
  EXPECT_EQ(folders[2].source_path, std::nullopt);
}

TEST_F(LinkedFoldersTest, UnlinkOfAMovedAwayDirectoryChangesNothing) {
  const fs::path code = temp / "code";
  make_repo("code/one");
  const Folder linked = link(code);
  ASSERT_EQ(answer<std::vector<Repo>>("list_repos").size(), 1u);
  fs::rename(code, temp / "elsewhere");
  const std::string message =
      "the linked directory could not be read; reconnect it or restore access and try again: " +
      *linked.source_path;
  for (const std::string command : {"unlink_folder", "delete_folder"}) {
    EXPECT_EQ(refused(command, R"({"folderId":)" + quoted(linked.id) + "}"),
              std::make_pair(std::string("linkedFolder"), message));
  }
  EXPECT_EQ(persistence::list_folder_rows(*db),
            std::vector<Folder>{*persistence::find_folder(*db, linked.id)});
  EXPECT_EQ(persistence::find_folder(*db, linked.id)->source_path, linked.source_path);
  EXPECT_TRUE(persistence::list_repo_rows(*db).empty());
}

TEST_F(LinkedFoldersTest, ProjectsCreatedInsideALinkedFolder) {
  const fs::path code = temp / "code";
  fs::create_directories(code);
  make_repo("code/existing");
  const Folder linked = link(code);
  ASSERT_EQ(answer<std::vector<Repo>>("list_repos").size(), 1u);
  // A mirrored project registered again is answered as it is.
  const Repo mirrored = answer<Repo>("add_repo", R"({"path":)" + quoted(code / "existing") + "}");
  EXPECT_EQ(mirrored.linked_root_id, linked.id);
  EXPECT_TRUE(persistence::list_repo_rows(*db).empty());
}

}  // namespace
}  // namespace vesk::desktop::workspace
