// Listing and creating worktrees on real repositories with a real app database.
#include "desktop/worktrees/worktree_list.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/git/run_git.hpp"
#include "desktop/ipc/events.hpp"
#include "desktop/ipc/quoted_values.hpp"
#include "desktop/ipc/testing/command_harness.hpp"
#include "desktop/persistence/project_tables.hpp"
#include "desktop/workspace/workspace_commands.hpp"
#include "desktop/worktrees/worktree_commands.hpp"
#include "desktop/worktrees/worktree_created.hpp"
#include "testing/git_repo.hpp"

namespace vesk::desktop::worktrees {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using ipc::IpcErrorKind;

// Every refusal as kind and message, so cases compare both.
struct Outcome {
  bool ok = true;
  IpcErrorKind kind = IpcErrorKind::Internal;
  std::string message;
  WorktreeInfo info;
};

class Worktrees : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = persistence::open_app_database(persistence::app_database_path(data_.path()));
    persistence::upsert_repo_by_path(*db_, persistence::Repo{"r1", "work", repo_.root().string()});
    service_ = std::make_shared<workspace::WorkspaceService>(db_, nullptr);
  }

  Outcome create(std::string_view name, std::optional<std::string> base = std::nullopt) {
    Outcome outcome;
    try {
      outcome.info = create_project_worktree(*service_, "r1", name, base);
    } catch (const ipc::AppError& e) {
      outcome = {false, e.kind(), e.what(), {}};
    } catch (const core::git::GitError& e) {
      outcome = {false, IpcErrorKind::Git, e.what(), {}};
    }
    return outcome;
  }
  fs::path worktrees_folder() const { return repo_.root().parent_path() / "work-worktrees"; }

  testing::GitRepo repo_;
  testing::TempDir data_;
  std::shared_ptr<persistence::AppDatabase> db_;
  std::shared_ptr<workspace::WorkspaceService> service_;
};

TEST(WorktreeFolderName, KeepsSafeCharactersAndTrimsDotsAndHyphens) {
  EXPECT_EQ(worktree_folder_name("feature/Login#2"), "feature-Login-2");
  EXPECT_EQ(worktree_folder_name("über/fix-"), "ber-fix");
  EXPECT_EQ(worktree_folder_name("a--b_c.d"), "a--b_c.d");
  EXPECT_EQ(worktree_folder_name("日本"), "");
  EXPECT_EQ(worktree_folder_name(".-x-."), "x");
}

TEST_F(Worktrees, NamesAndRefsAreCheckedBeforeGitMakesAnything) {
  fs::create_directories(worktrees_folder());
  std::ofstream(worktrees_folder() / "taken") << "a file\n";
  repo_.git({"branch", "existing"});
  const std::string hundred(100, 'n');
  std::string wide;
  for (int i = 0; i < 40; ++i) wide += "日";
  struct Case {
    std::string name;
    std::optional<std::string> base;
    Outcome expected;
  };
  const Case cases[] = {
      {hundred, std::nullopt, {true}},
      {hundred + "n",
       std::nullopt,
       {false, IpcErrorKind::InvalidName, "invalid name: the name is longer than 100 characters"}},
      {wide,
       std::nullopt,
       {false, IpcErrorKind::InvalidName, "invalid name: the name is longer than 100 characters"}},
      {"  ", std::nullopt, {false, IpcErrorKind::InvalidName, "invalid name: the name is empty"}},
      {"日本",
       std::nullopt,
       {false, IpcErrorKind::InvalidName, "invalid name: 日本 cannot be used as a directory name"}},
      {"-x",
       std::nullopt,
       {false, IpcErrorKind::InvalidName, "invalid name: -x is not a valid branch name"}},
      {"a@{b",
       std::nullopt,
       {false, IpcErrorKind::InvalidName, "invalid name: a@{b is not a valid branch name"}},
      {"a..b",
       std::nullopt,
       {false, IpcErrorKind::InvalidName, "invalid name: a..b is not a valid branch name"}},
      {"taken",
       std::nullopt,
       {false, IpcErrorKind::AlreadyExists,
        (worktrees_folder() / "taken").string() + " already exists"}},
      {"fresh",
       "-main",
       {false, IpcErrorKind::InvalidName, "invalid name: -main is not a valid ref"}},
      {"existing",
       std::nullopt,
       {false, IpcErrorKind::AlreadyExists, "branch existing already exists"}},
  };
  for (const Case& c : cases) {
    const Outcome got = create(c.name, c.base);
    EXPECT_EQ(got.ok, c.expected.ok) << c.name << ": " << got.message;
    if (!c.expected.ok) {
      EXPECT_EQ(got.kind, c.expected.kind) << c.name;
      EXPECT_EQ(got.message, c.expected.message) << c.name;
    }
  }
  EXPECT_FALSE(fs::exists(worktrees_folder() / "fresh"));
}

TEST_F(Worktrees, CreationTrimsRecordsTheBaseAndListsIt) {
  service_->worktree_folder_source = [this] { return std::optional(data_.path() / "trees"); };
  const Outcome made = create("  feature/x  ", std::string("   "));
  ASSERT_TRUE(made.ok) << made.message;
  const fs::path folder = data_.path() / "trees" / "work" / "feature-x";
  EXPECT_EQ(made.info.path, folder.string());
  EXPECT_EQ(made.info.name, "feature-x");
  EXPECT_EQ(made.info.branch, "feature/x");
  EXPECT_EQ(made.info.base_ref, "origin/main");
  EXPECT_FALSE(made.info.is_main);
  EXPECT_TRUE(service_->known_worktrees.owner(folder.string() + "/").has_value());
  // Unicode white space goes too (a no-break space, an ideographic space).
  const Outcome spaced = create("\u00a0feature/y\u3000", std::string("\u00a0main "));
  ASSERT_TRUE(spaced.ok) << spaced.message;
  EXPECT_EQ(spaced.info.branch, "feature/y");
  EXPECT_EQ(spaced.info.name, "feature-y");
  EXPECT_EQ(spaced.info.base_ref, "main");

  ipc::CommandTable table;
  register_worktree_commands(table);
  ipc::testing::CommandHarness harness(std::move(table));
  harness.manage(service_);
  // A tab or a line feed around the name or the base is white space, trimmed like a blank.
  const ipc::Reply tabbed = harness.call(
      "create_worktree", R"({"repoId":"r1","name":"\tfeature/z\n","baseRef":"main\r\n"})");
  ASSERT_TRUE(tabbed.ok) << json::to_string(tabbed.value);
  EXPECT_EQ(*tabbed.value.get("branch"), json::Value("feature/z"));
  EXPECT_EQ(*tabbed.value.get("baseRef"), json::Value("main"));
  const ipc::Reply listed = harness.call("list_worktrees", R"({"repoId":"r1"})");
  ASSERT_TRUE(listed.ok) << json::to_string(listed.value);
  const auto& list = listed.value.as_array();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(json::to_string(list[0]),
            "{\"path\":" + json::to_string(repo_.root().string()) +
                ",\"name\":\"work\",\"branch\":\"main\",\"head\":\"" + repo_.head() +
                "\",\"baseRef\":null,\"isMain\":true,\"locked\":false,\"prunable\":false}");
  EXPECT_EQ(*list[1].get("baseRef"), json::Value("origin/main"));

  ipc::testing::expect_command_cases(
      harness,
      {
          {"unknown project", "list_worktrees", R"({"repoId":"nope"})", false,
           R"({"kind":"repoNotFound","message":"repository not found: nope"})", ""},
          {"ssh project", "create_worktree",
           R"({"repoId":"vesk-ssh-project:x","name":"a","baseRef":null})", false,
           R"({"kind":"internal","message":"background task failed: SSH worktrees are unavailable."})",
           ""},
      });
}

TEST_F(Worktrees, BadInputIsRefusedWithAShortSentence) {
  ipc::CommandTable table;
  register_worktree_commands(table);
  workspace::register_workspace_commands(table);
  ipc::testing::CommandHarness harness(std::move(table));
  harness.manage(service_);
  const std::string mib(1 << 20, 'a');
  const std::string quoted = std::string(ipc::kQuotedValueLimit, 'a') + "…";
  const std::string refused_name =
      R"({"kind":"invalidName","message":"invalid name: the name cannot contain control characters"})";
  ipc::testing::expect_command_cases(
      harness,
      {
          {"NUL inside a name", "create_worktree",
           "{\"repoId\":\"r1\",\"name\":\"feat\\u0000ure\",\"baseRef\":null}", false, refused_name,
           ""},
          {"tab inside a name", "create_worktree",
           R"({"repoId":"r1","name":"feat\ture","baseRef":null})", false, refused_name, ""},
          {"right-to-left override inside a name", "create_worktree",
           R"({"repoId":"r1","name":"feat\u202eure","baseRef":null})", false, refused_name, ""},
          {"isolate inside a name", "create_worktree",
           R"({"repoId":"r1","name":"feat\u2068ure","baseRef":null})", false, refused_name, ""},
          {"NUL inside a base", "create_worktree",
           "{\"repoId\":\"r1\",\"name\":\"feat\",\"baseRef\":\"main\\u0000x\"}", false,
           R"({"kind":"invalidName","message":"invalid name: the base ref cannot contain control characters"})",
           ""},
          {"relative parent", "create_project",
           R"({"parentPath":"..","name":"fresh","folderId":null})", false,
           R"({"kind":"invalidPath","message":"location is not an absolute path: .."})", ""},
          {"long relative parent", "create_project",
           R"({"parentPath":")" + mib + R"(","name":"fresh","folderId":null})", false,
           R"({"kind":"invalidPath","message":"location is not an absolute path: )" + quoted +
               R"("})",
           ""},
          {"long base with Unicode white space around", "create_worktree",
           R"({"repoId":"r1","name":"feat","baseRef":"\u00a0-)" + mib + R"(\u3000"})", false,
           R"({"kind":"invalidName","message":"invalid name: -)" +
               std::string(ipc::kQuotedValueLimit - 1, 'a') + R"(… is not a valid ref"})",
           ""},
          {"long unknown project", "list_worktrees", R"({"repoId":")" + mib + R"("})", false,
           R"({"kind":"repoNotFound","message":"repository not found: )" + quoted + R"("})", ""},
          {"long value of another type", "remove_worktree",
           R"({"repoId":"r1","worktreePath":"/w","force":")" + mib + R"("})", false,
           R"("invalid args `force` for command `remove_worktree`: invalid type: string \")" +
               quoted + R"(\", expected a boolean")",
           ""},
          {"long command name", mib, "{}", false, "\"Command " + mib + " not found\"", ""},
      });
  EXPECT_FALSE(fs::exists(worktrees_folder()));
  EXPECT_FALSE(fs::exists(fs::current_path().parent_path() / "fresh"));
}

TEST_F(Worktrees, ARemoteBaseFetchesOnlyItsBranchFirst) {
  const fs::path other = repo_.clone("other");
  testing::git(other, {"commit", "--allow-empty", "-m", "newer main"});
  testing::git(other, {"push", "-q", "origin", "main"});
  testing::git(other, {"push", "-q", "origin", "main:side"});
  const std::string newer = testing::git(other, {"rev-parse", "HEAD"});

  const Outcome local = create("from-main", std::string("main"));
  ASSERT_TRUE(local.ok) << local.message;
  EXPECT_EQ(local.info.head, repo_.head());  // "main" fetches nothing

  const Outcome fetched = create("from-origin", std::string("origin/main"));
  ASSERT_TRUE(fetched.ok) << fetched.message;
  EXPECT_EQ(fetched.info.head, newer);
  EXPECT_NE(testing::git_status(repo_.root(), {"rev-parse", "--verify", "-q", "origin/side"}), 0);
}

TEST_F(Worktrees, AStorageFailureAfterGitMadeTheWorktreeSaysSo) {
  db_->run([](core::sqlite::Connection& c) { c.exec("DROP TABLE worktree_meta"); });
  const Outcome made = create("stored");
  EXPECT_FALSE(made.ok);
  EXPECT_EQ(made.kind, IpcErrorKind::Storage);
  EXPECT_TRUE(made.message.starts_with("the worktree was created, but ")) << made.message;
  EXPECT_TRUE(fs::is_directory(worktrees_folder() / "stored"));
  EXPECT_TRUE(
      service_->known_worktrees.owner((worktrees_folder() / "stored").string()).has_value());
}

// An app database that cannot be read fails each worktree command with its own text, local or
// SSH project alike.
TEST_F(Worktrees, ADatabaseFailureIsAStorageError) {
  ipc::CommandTable table;
  register_worktree_commands(table);
  ipc::testing::CommandHarness harness(std::move(table));
  harness.manage(service_);
  db_->run([](core::sqlite::Connection& c) {
    c.exec("DROP TABLE linked_exclusions; DROP TABLE repos");
  });
  const std::string storage =
      R"({"kind":"storage","message":"app database error: no such table: repos"})";
  ipc::testing::expect_command_cases(
      harness, {
                   {"list", "list_worktrees", R"({"repoId":"r1"})", false, storage, ""},
                   {"create", "create_worktree", R"({"repoId":"r1","name":"x","baseRef":null})",
                    false, storage, ""},
                   {"remove", "remove_worktree",
                    R"({"repoId":"r1","worktreePath":"/w","force":false})", false, storage, ""},
               });
}

// A worktree made for an agent is announced; a screen that cannot be told gets a line on standard
// error naming the project, the worktree and why.
TEST(WorktreeCreatedAnnouncement, AFailedAnnouncementIsToldOnStandardError) {
  ipc::testing::CommandHarness harness{ipc::CommandTable{}};
  auto events = std::make_shared<ipc::EventRegistry>();
  events->record<WorktreeCreated>();
  harness.manage(events);
  std::optional<std::string> refusal;
  harness.app().set_broadcast([&](std::string_view, const json::Value&,
                                  const std::optional<std::string>&) { return refusal; });
  ::testing::internal::CaptureStderr();
  announce_worktree_created(harness.app(), "r1", "/w/agent");
  refusal = "the window is gone";
  announce_worktree_created(harness.app(), "r1", "/w/agent");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "vesk: could not tell the screen that r1 has worktree /w/agent: the window is gone\n");
}

}  // namespace
}  // namespace vesk::desktop::worktrees
