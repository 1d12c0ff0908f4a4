#include "desktop/persistence/linked_folder_entries.hpp"

#include <gtest/gtest.h>

#include "desktop/persistence/project_tables.hpp"
#include "desktop/persistence/test_fixture.hpp"

namespace vesk::desktop::persistence {
namespace {

const Folder kLinked{.id = "root", .name = "src", .source_path = "/src", .linked_root_id = "root"};

std::vector<std::string> ids_of(const LinkedContents& contents) {
  std::vector<std::string> ids;
  for (const Folder& f : contents.folders)
    ids.push_back("folder " + f.name + " in " + *f.parent_id);
  for (const Repo& r : contents.repos) ids.push_back("repo " + r.name + " in " + *r.folder_id);
  return ids;
}

TEST(LinkedFolderEntries, PathTextReplacesIllFormedBytes) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  Case cases[] = {
      {"/src/caf\xC3\xA9", "/src/caf\xC3\xA9"},
      {"/src/caf\xE9", "/src/caf\xEF\xBF\xBD"},
      // A truncated four-byte sequence is one replacement; each byte of an encoded surrogate is
      // one.
      {"/src/\xF0\x9F\x98/x\xED\xA0\x80",
       "/src/\xEF\xBF\xBD/x\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xC0\xAF\xFF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(path_text(c.bytes), c.text);
}

TEST(LinkedFolderEntries, IdsAreNameBasedUuidsOfThePathText) {
  EXPECT_EQ(linked_entry_id("/src/a"), "377c4eb8-6663-52d7-a761-fcad69933240");
  EXPECT_EQ(linked_entry_id("/src/a/proj"), "b7d0c06e-8834-5d01-bb47-12edd9e13fd1");
  EXPECT_EQ(linked_entry_id(path_text("/src/caf\xE9")), "8a042cf8-1c49-5b9f-8c80-e5b3c5fd2c63");
}

TEST(LinkedFolderEntries, ContentsFollowTheScanWithIdsFromPaths) {
  std::vector<ScanEntry> folders = {
      {"/src/a", "/src"},
      {"/src/a/deep", "/src/a"},
      {"/src/orphan/x", "/src/orphan"},  // listed before its parent: left out with what is below
      {"/src/orphan", "/src"},
      {"/src/caf\xE9", "/src"},
  };
  std::vector<ScanEntry> repos = {
      {"/src/a/proj", "/src/a"},
      {"/src/a/deep/proj", "/src/a/deep"},
      {"/src/orphan/x/lost", "/src/orphan/x"},
      {"/src/stored", "/src"},
      {"/src/hidden", "/src"},
      {"/src/top", "/src"},
  };
  LinkedContents contents =
      linked_folder_entries(kLinked, folders, repos, {"/src/stored"}, {"/src/hidden"});

  std::string a = linked_entry_id("/src/a");
  std::string deep = linked_entry_id("/src/a/deep");
  std::string orphan = linked_entry_id("/src/orphan");
  EXPECT_EQ(
      ids_of(contents),
      (std::vector<std::string>{"folder a in root", "folder deep in " + a, "folder orphan in root",
                                "folder caf\xEF\xBF\xBD in root", "repo proj in " + a,
                                "repo proj in " + deep, "repo top in root"}));
  EXPECT_EQ(contents.folders[1], (Folder{.id = deep,
                                         .name = "deep",
                                         .parent_id = a,
                                         .source_path = "/src/a/deep",
                                         .linked_root_id = "root"}));
  EXPECT_EQ(contents.repos[0], (Repo{.id = linked_entry_id("/src/a/proj"),
                                     .name = "proj",
                                     .path = "/src/a/proj",
                                     .folder_id = a,
                                     .linked_root_id = "root"}));
  EXPECT_NE(contents.repos[0].id, contents.repos[1].id);
  EXPECT_EQ(
      linked_folder_entries(kLinked, folders, repos, {"/src/stored"}, {"/src/hidden"}).folders,
      contents.folders);
  EXPECT_EQ(orphan, contents.folders[2].id);
}

TEST(LinkedFolderEntries, NamesAreTheLastPathComponent) {
  struct Case {
    std::string path;
    std::string name;
  };
  Case cases[] = {{"/src/a", "a"}, {"/src/b/", "b"}, {"/src/c/.", "c"}, {"/src/..", "/src/.."}};
  for (const Case& c : cases) {
    std::vector<ScanEntry> repos = {{c.path, "/src"}};
    LinkedContents contents = linked_folder_entries(kLinked, {}, repos, {}, {});
    ASSERT_EQ(contents.repos.size(), 1u) << c.path;
    EXPECT_EQ(contents.repos[0].name, c.name);
  }
}

TEST(LinkedFolderEntries, FolderWithoutSourcePathHasNoContents) {
  Folder plain{.id = "plain", .name = "plain"};
  std::vector<ScanEntry> folders = {{"/src/a", "/src"}};
  std::vector<ScanEntry> repos = {{"/src/a/p", "/src/a"}};
  LinkedContents contents = linked_folder_entries(plain, folders, repos, {}, {});
  EXPECT_TRUE(contents.folders.empty());
  EXPECT_TRUE(contents.repos.empty());
}

TEST(LinkedFolderEntries, ImportedContentsKeepTheIdsTheyHadWhileLinked) {
  testing::TempDir temp;
  auto db = open_app_database(temp.path() / "app.db");
  insert_folder(*db, kLinked);
  std::vector<ScanEntry> folders = {{"/src/a", "/src"}};
  std::vector<ScanEntry> repos = {{"/src/a/p", "/src/a"}, {"/src/q", "/src"}};
  LinkedContents linked = linked_folder_entries(kLinked, folders, repos, {}, {});
  ASSERT_TRUE(import_linked_folder(*db, kLinked.id, linked.folders, linked.repos));

  std::vector<Repo> stored = list_repo_rows(*db);
  ASSERT_EQ(stored.size(), 2u);
  for (size_t i = 0; i < stored.size(); ++i) {
    EXPECT_EQ(stored[i].id, linked.repos[i].id);
    EXPECT_EQ(stored[i].folder_id, linked.repos[i].folder_id);
  }
  EXPECT_EQ(find_folder(*db, linked.folders[0].id)->parent_id, "root");
}

}  // namespace
}  // namespace vesk::desktop::persistence
