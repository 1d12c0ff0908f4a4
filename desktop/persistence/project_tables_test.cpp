#include "desktop/persistence/project_tables.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "desktop/persistence/folder_name.hpp"
#include "desktop/persistence/row_readers.hpp"
#include "desktop/persistence/test_fixture.hpp"

namespace vesk::desktop::persistence {
namespace {

using testing::TempDir;
namespace sqlite = core::sqlite;
using Ids = std::vector<std::string>;

class ProjectTables : public ::testing::Test {
 protected:
  void SetUp() override { fresh(); }

  // A new, empty database.
  void fresh() {
    db_.reset();
    temp_ = std::make_unique<TempDir>();
    db_ = open_app_database(temp_->path() / "app.db");
  }

  Folder folder(std::string id, std::optional<std::string> parent = std::nullopt,
                std::optional<std::string> source = std::nullopt) {
    Folder f{.id = id, .name = "folder " + id, .parent_id = parent, .source_path = source};
    insert_folder(*db_, f);
    return f;
  }
  Repo repo(std::string id, std::optional<std::string> folder_id = std::nullopt) {
    return upsert_repo_by_path(
        *db_, Repo{.id = id, .name = id, .path = "/p/" + id, .folder_id = folder_id});
  }
  void sql(std::string_view text) {
    db_->run([&](sqlite::Connection& c) { c.exec(text); });
  }
  int64_t count(std::string_view query) {
    return db_->run([&](sqlite::Connection& c) { return c.query_int64(query); });
  }
  Ids folder_ids() {
    Ids ids;
    for (const Folder& f : list_folder_rows(*db_)) ids.push_back(f.id);
    return ids;
  }
  Ids repo_ids() {
    Ids ids;
    for (const Repo& r : list_repo_rows(*db_)) ids.push_back(r.id);
    return ids;
  }

  std::unique_ptr<TempDir> temp_;
  std::shared_ptr<AppDatabase> db_;
};

TEST(FolderName, IsTrimmedAndLimitedTo100Characters) {
  std::string e_acute = "\xC3\xA9";
  std::string hundred_wide;
  for (int i = 0; i < 100; ++i) hundred_wide += e_acute;
  struct Case {
    std::string name;
    std::string result;  // empty: refused with `message`
    std::string message;
  };
  Case cases[] = {
      {"   ", "", "the folder name is empty"},
      {"", "", "the folder name is empty"},
      {"\t\n \xE3\x80\x80\xC2\xA0", "", "the folder name is empty"},  // ideographic, no-break space
      {"  Work  ", "Work", ""},
      {"\xE2\x80\x83Side projects\xE2\x80\xA8", "Side projects", ""},  // em space, line separator
      {" a b ", "a b", ""},
      {hundred_wide, hundred_wide, ""},
      {" " + hundred_wide + " ", hundred_wide, ""},
      {hundred_wide + "x", "", "the folder name is longer than 100 characters"},
      {std::string(101, 'a'), "", "the folder name is longer than 100 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.message.empty()) {
      EXPECT_EQ(validate_folder_name(c.name), c.result);
      continue;
    }
    try {
      validate_folder_name(c.name);
      FAIL() << "accepted";
    } catch (const InvalidFolderName& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST_F(ProjectTables, RegisteringAStoredPathAgainReturnsTheStoredProjectUnchanged) {
  folder("f");
  Repo first = repo("r1", "f");
  sql("UPDATE repos SET created_at = 5");
  Repo again = upsert_repo_by_path(*db_, Repo{.id = "other", .name = "other", .path = "/p/r1"});
  EXPECT_EQ(again, first);
  EXPECT_EQ(again, (Repo{.id = "r1", .name = "r1", .path = "/p/r1", .folder_id = "f"}));
  EXPECT_EQ(count("SELECT count(*) FROM repos"), 1);
  EXPECT_EQ(count("SELECT created_at FROM repos"), 5);
  EXPECT_EQ(find_repo(*db_, "r1"), first);
  EXPECT_EQ(find_repo(*db_, "other"), std::nullopt);
}

TEST_F(ProjectTables, RowsWithEqualTimesAreListedInInsertionOrder) {
  for (const char* id : {"z", "a", "m"}) {
    folder(id);
    repo(id);
  }
  sql("UPDATE folders SET created_at = 7; UPDATE repos SET created_at = 7;"
      "UPDATE folders SET created_at = 3 WHERE id = 'm'; UPDATE repos SET created_at = 9 WHERE id "
      "= 'z'");
  EXPECT_EQ(folder_ids(), (Ids{"m", "z", "a"}));
  EXPECT_EQ(repo_ids(), (Ids{"a", "m", "z"}));
}

TEST_F(ProjectTables, DeletingAFolderMovesItsContentsUpOneLevel) {
  for (std::optional<std::string> parent :
       {std::optional<std::string>("top"), std::optional<std::string>()}) {
    SCOPED_TRACE(parent ? "inside a folder" : "at the top level");
    fresh();
    if (parent) folder(*parent);
    folder("doomed", parent, "/src");
    folder("c1", "doomed");
    folder("c2", "doomed");
    folder("grandchild", "c1");
    for (const char* id : {"r1", "r2", "r3"}) repo(id, "doomed");
    repo("elsewhere");
    // SSH projects keep their folder in the remote checkout rows.
    sql("INSERT INTO remote_hosts (id, label, alias) VALUES ('h', 'h', 'h');"
        "INSERT INTO remote_checkouts (id, host_id, path, git_common_dir, git_identity, head, "
        "scope_id) VALUES ('in', 'h', '/in', '/in/.git', 'i', 'c', 'doomed'),"
        "('out', 'h', '/out', '/out/.git', 'o', 'c', 'c2')");
    add_linked_exclusion(*db_, "doomed", "/x");
    add_linked_exclusion(*db_, "other", "/y");

    EXPECT_TRUE(delete_folder_row(*db_, "doomed"));
    EXPECT_EQ(find_folder(*db_, "doomed"), std::nullopt);
    for (const char* id : {"c1", "c2"}) EXPECT_EQ(find_folder(*db_, id)->parent_id, parent);
    EXPECT_EQ(find_folder(*db_, "grandchild")->parent_id, "c1");
    for (const char* id : {"r1", "r2", "r3"}) EXPECT_EQ(find_repo(*db_, id)->folder_id, parent);
    EXPECT_EQ(find_repo(*db_, "elsewhere")->folder_id, std::nullopt);
    EXPECT_EQ(count("SELECT count(*) FROM remote_checkouts WHERE id = 'in' AND scope_id IS " +
                    std::string(parent ? "'top'" : "NULL")),
              1);
    EXPECT_EQ(count("SELECT count(*) FROM remote_checkouts WHERE id = 'out' AND scope_id = 'c2'"),
              1);
    EXPECT_EQ(list_linked_exclusions(*db_, "doomed"), std::set<std::string>{});
    EXPECT_EQ(list_linked_exclusions(*db_, "other"), std::set<std::string>{"/y"});
  }
}

TEST_F(ProjectTables, OperationsOnMissingRowsChangeNothing) {
  folder("f");
  repo("r", "f");
  upsert_worktree_meta(*db_, "/w", "main");
  EXPECT_FALSE(delete_folder_row(*db_, "nope"));
  EXPECT_FALSE(delete_repo(*db_, "nope"));
  EXPECT_FALSE(set_repo_folder(*db_, "nope", "f"));
  EXPECT_FALSE(rename_folder_row(*db_, "nope", "x"));
  EXPECT_FALSE(set_folder_parent(*db_, "nope", "f"));
  EXPECT_FALSE(set_folder_collapsed_row(*db_, "nope", true));
  EXPECT_EQ(find_folder(*db_, "nope"), std::nullopt);
  delete_worktree_meta(*db_, "/nope");
  EXPECT_EQ(folder_ids(), Ids{"f"});
  EXPECT_EQ(repo_ids(), Ids{"r"});
  EXPECT_EQ(list_worktree_meta(*db_).size(), 1u);

  EXPECT_TRUE(rename_folder_row(*db_, "f", "Renamed"));
  EXPECT_TRUE(set_folder_collapsed_row(*db_, "f", true));
  EXPECT_EQ(find_folder(*db_, "f"), (Folder{.id = "f", .name = "Renamed", .collapsed = true}));
  EXPECT_TRUE(set_repo_folder(*db_, "r", std::nullopt));
  EXPECT_EQ(find_repo(*db_, "r")->folder_id, std::nullopt);
  EXPECT_TRUE(delete_repo(*db_, "r"));
  EXPECT_EQ(repo_ids(), Ids{});
}

TEST_F(ProjectTables, RefusedWritesFailWithTheDatabaseErrorAndStoreNothing) {
  folder("linked", std::nullopt, "/src");
  repo("r");
  struct Case {
    const char* what;
    std::function<void()> write;
    std::string message;
  };
  Case cases[] = {
      {"folder in a missing parent", [&] { folder("orphan", "missing"); },
       "app database error: FOREIGN KEY constraint failed"},
      {"second folder linked to one directory", [&] { folder("again", std::nullopt, "/src"); },
       "app database error: UNIQUE constraint failed: folders.source_path"},
      {"project moved into a missing folder", [&] { set_repo_folder(*db_, "r", "missing"); },
       "app database error: FOREIGN KEY constraint failed"},
      {"project detached onto a stored path",
       [&] {
         detach_linked_repo(*db_, Repo{.id = "new", .name = "r", .path = "/p/r"}, "linked",
                            std::nullopt);
       },
       "app database error: UNIQUE constraint failed: repos.path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.write();
      FAIL() << "stored";
    } catch (const AppDatabaseError& e) {
      EXPECT_EQ(e.kind(), AppDatabaseError::Kind::Sqlite);
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  EXPECT_EQ(folder_ids(), Ids{"linked"});
  EXPECT_EQ(list_repo_rows(*db_), (std::vector<Repo>{{.id = "r", .name = "r", .path = "/p/r"}}));
  EXPECT_EQ(list_linked_exclusions(*db_, "linked"), std::set<std::string>{});
}

TEST_F(ProjectTables, DetachingALinkedProjectStoresItAndHidesItFromTheFolder) {
  folder("linked", std::nullopt, "/src");
  folder("dest");
  Repo found{.id = "mirror-id", .name = "proj", .path = "/src/proj", .linked_root_id = "linked"};
  detach_linked_repo(*db_, found, "linked", "dest");
  EXPECT_EQ(find_repo(*db_, "mirror-id"),
            (Repo{.id = "mirror-id", .name = "proj", .path = "/src/proj", .folder_id = "dest"}));
  EXPECT_EQ(list_linked_exclusions(*db_, "linked"), std::set<std::string>{"/src/proj"});
  add_linked_exclusion(*db_, "linked", "/src/proj");
  EXPECT_EQ(count("SELECT count(*) FROM linked_exclusions"), 1);
}

TEST_F(ProjectTables, ImportStoresTheContentsOfALinkedFolder) {
  folder("linked", std::nullopt, "/src");
  folder("plain");
  add_linked_exclusion(*db_, "linked", "/src/hidden");
  std::vector<Folder> folders = {
      {.id = "d1",
       .name = "a",
       .parent_id = "linked",
       .source_path = "/src/a",
       .linked_root_id = "linked"},
      {.id = "d2",
       .name = "b",
       .parent_id = "d1",
       .source_path = "/src/a/b",
       .linked_root_id = "linked"},
  };
  std::vector<Repo> repos = {
      {.id = "p1", .name = "x", .path = "/src/a/x", .folder_id = "d1", .linked_root_id = "linked"},
      {.id = "p2", .name = "y", .path = "/p/taken", .folder_id = "d2", .linked_root_id = "linked"},
      {.id = "p3",
       .name = "z",
       .path = "/src/a/b/z",
       .folder_id = "d2",
       .linked_root_id = "linked"},
  };

  // Nothing happens for a folder that is not linked, or for an import that fails partway.
  EXPECT_FALSE(import_linked_folder(*db_, "plain", folders, repos));
  EXPECT_FALSE(import_linked_folder(*db_, "missing", folders, repos));
  std::vector<Folder> parent_missing = {folders[1]};
  EXPECT_THROW(import_linked_folder(*db_, "linked", parent_missing, repos), AppDatabaseError);
  EXPECT_EQ(folder_ids(), (Ids{"linked", "plain"}));
  EXPECT_EQ(repo_ids(), Ids{});
  EXPECT_EQ(find_folder(*db_, "linked")->source_path, "/src");
  EXPECT_EQ(list_linked_exclusions(*db_, "linked"), std::set<std::string>{"/src/hidden"});

  // A project registered by hand meanwhile is passed over; the rest is stored.
  upsert_repo_by_path(*db_, Repo{.id = "hand", .name = "taken", .path = "/p/taken"});
  EXPECT_TRUE(import_linked_folder(*db_, "linked", folders, repos));
  EXPECT_EQ(find_folder(*db_, "linked"), (Folder{.id = "linked", .name = "folder linked"}));
  EXPECT_EQ(find_folder(*db_, "d2"), (Folder{.id = "d2", .name = "b", .parent_id = "d1"}));
  EXPECT_EQ(repo_ids(), (Ids{"hand", "p1", "p3"}));
  EXPECT_EQ(find_repo(*db_, "p3")->folder_id, "d2");
  EXPECT_EQ(list_linked_exclusions(*db_, "linked"), std::set<std::string>{});
  EXPECT_FALSE(import_linked_folder(*db_, "linked", folders, repos));
}

TEST_F(ProjectTables, WorktreeMetaKeepsOneRowPerPathWithItsFirstTime) {
  upsert_worktree_meta(*db_, "/w/one", "main");
  sql("UPDATE worktree_meta SET created_at = 5");
  upsert_worktree_meta(*db_, "/w/one", "develop");
  upsert_worktree_meta(*db_, "/w/two", "main");
  EXPECT_EQ(list_worktree_meta(*db_),
            (std::map<std::string, std::string>{{"/w/one", "develop"}, {"/w/two", "main"}}));
  EXPECT_EQ(count("SELECT created_at FROM worktree_meta WHERE path = '/w/one'"), 5);
  delete_worktree_meta(*db_, "/w/one");
  EXPECT_EQ(list_worktree_meta(*db_), (std::map<std::string, std::string>{{"/w/two", "main"}}));
}

TEST_F(ProjectTables, TerminalSessionRowsAreReadWithStrictTypes) {
  sql(R"(INSERT INTO terminal_sessions (id, worktree_path, harness, command, shell, resume_id,
           started_at, ended_at, exit_code, open_at_quit, agent_title)
         VALUES ('t1', '/w', 'claude', NULL, '/bin/zsh', 'res', 100, NULL, -2, 1, 'Title'),
                ('t2', '/w', NULL, 'make', '/bin/sh', NULL, 5, 6, 4294967296, 0, NULL),
                ('t3', '/w', NULL, NULL, X'07', NULL, 5, NULL, NULL, 0, NULL))");
  db_->run([&](sqlite::Connection& c) {
    sqlite::Statement rows = c.prepare(
        "SELECT id, worktree_path, harness, command, shell, resume_id, started_at, ended_at, "
        "exit_code, open_at_quit, agent_title FROM terminal_sessions ORDER BY id");
    ASSERT_TRUE(rows.step());
    EXPECT_EQ(read_terminal_session_row(rows), (TerminalSessionRecord{.id = "t1",
                                                                      .worktree_path = "/w",
                                                                      .harness = "claude",
                                                                      .shell = "/bin/zsh",
                                                                      .resume_id = "res",
                                                                      .started_at = 100,
                                                                      .exit_code = -2,
                                                                      .open_at_quit = true,
                                                                      .agent_title = "Title"}));
    ASSERT_TRUE(rows.step());
    EXPECT_THROW(read_terminal_session_row(rows), sqlite::Error);  // exit code past 32 bits
    ASSERT_TRUE(rows.step());
    EXPECT_THROW(read_terminal_session_row(rows), sqlite::Error);  // shell stored as bytes
    sqlite::Statement ids = c.prepare("SELECT id FROM terminal_sessions ORDER BY id DESC");
    EXPECT_EQ(read_text_column(ids), (Ids{"t3", "t2", "t1"}));
  });
}

}  // namespace
}  // namespace vesk::desktop::persistence
