// The JSON forms of the change records as the front end and the remote server see them.
#include <gtest/gtest.h>

#include "core/changes/branch_sync.hpp"
#include "core/changes/change_list.hpp"
#include "core/changes/commit.hpp"
#include "core/changes/commit_history.hpp"
#include "core/changes/file_diff.hpp"
#include "core/git/worktree_ops.hpp"
#include "core/json/json.hpp"
#include "testing/thrown.hpp"

namespace vesk::core::changes {
namespace {

namespace json = vesk::core::json;

template <class T>
std::string read_failure(std::string_view text) {
  return testing::failure_text<json::Error>([&] { json::from_str<T>(text); });
}

TEST(ChangeRecordsJson, ChangedFileWritesAllSixKeys) {
  auto only_path = json::from_str<ChangedFile>(R"({"path":"a.txt","status":"ignored key"})");
  EXPECT_EQ(only_path, ChangedFile{"a.txt"});
  EXPECT_EQ(
      json::to_string(only_path),
      R"({"path":"a.txt","originalPath":null,"staged":null,"unstaged":null,"stagedLines":null,"unstagedLines":null})");
  EXPECT_EQ(json::from_str<ChangedFile>(R"({"path":"a","staged":null})"),
            json::from_str<ChangedFile>(R"({"path":"a"})"));

  ChangedFile full{
      "new",           "old", ChangeKind::TypeChanged, ChangeKind::Untracked, LineCounts{0, 0},
      LineCounts{3, 1}};
  const std::string text = json::to_string(full);
  EXPECT_EQ(text,
            R"({"path":"new","originalPath":"old","staged":"typeChanged","unstaged":"untracked",)"
            R"("stagedLines":{"added":0,"removed":0},"unstagedLines":{"added":3,"removed":1}})");
  EXPECT_EQ(json::from_str<ChangedFile>(text), full);
  EXPECT_EQ(json::from_value<ChangedFile>(
                json::parse(R"(["p",null,"added",null,null,{"added":1,"removed":2}])")),
            (ChangedFile{"p", std::nullopt, ChangeKind::Added, std::nullopt, std::nullopt,
                         LineCounts{1, 2}}));

  EXPECT_EQ(read_failure<ChangedFile>(R"({"staged":"added"})"),
            "missing field `path` at line 1 column 18");
  EXPECT_EQ(read_failure<ChangedFile>(R"({"path":"a","staged":"TypeChanged"})"),
            "unknown variant `TypeChanged`, expected one of `added`, `modified`, `deleted`, "
            "`renamed`, `copied`, "
            "`typeChanged`, `untracked`, `conflicted` at line 1 column 34");
  EXPECT_EQ(read_failure<LineCounts>(R"({"added":-1,"removed":0})"),
            "invalid value: integer `-1`, expected u32 at line 1 column 11");
  EXPECT_EQ(read_failure<LineCounts>(R"({})"), "missing field `added` at line 1 column 2");
}

TEST(ChangeRecordsJson, DiffHistoryAndSyncRecords) {
  EXPECT_EQ(json::to_string(FileDiff{std::nullopt, "text"}),
            R"({"original":null,"modified":"text"})");
  EXPECT_EQ(json::from_str<FileDiff>("{}"), FileDiff{});

  EXPECT_EQ(json::from_str<DiffSource>(R"({"kind":"head"})"), DiffSource{DiffHead{}});
  EXPECT_EQ(json::from_str<DiffSource>(R"({"kind":"commit","hash":"abc1234"})"),
            DiffSource{DiffCommit{"abc1234"}});
  EXPECT_EQ(json::to_string(DiffSource{DiffBase{}}), R"({"kind":"base"})");
  // Read on its own, the tag is a name; an index counts only inside a value taken whole first,
  // as an operation of the remote protocol takes its fields.
  EXPECT_EQ(read_failure<DiffSource>(R"({"hash":"abc","kind":4})"),
            "invalid type: integer `4`, expected variant identifier at line 1 column 22");
  EXPECT_EQ(json::to_string(DiffSource{DiffCommit{"abc1234"}}),
            R"({"kind":"commit","hash":"abc1234"})");

  CommitEntry entry{"h", "s", "subject", "Ann", {4294967295u}, false};
  EXPECT_EQ(
      json::to_string(entry),
      R"({"hash":"h","shortHash":"s","subject":"subject","author":"Ann","timestamp":4294967295,"pushed":false})");
  for (const char* bad : {"1.5", "-1"}) {
    std::string text =
        std::string(R"({"hash":"h","shortHash":"s","subject":"","author":"","timestamp":)") + bad +
        R"(,"pushed":true})";
    EXPECT_NE(read_failure<CommitEntry>(text).find("expected u32"), std::string::npos) << bad;
  }

  EXPECT_EQ(json::from_str<CommitFile>(R"({"path":"p","kind":"renamed","originalPath":"o"})"),
            (CommitFile{"p", "o", ChangeKind::Renamed, std::nullopt}));
  EXPECT_EQ(json::to_string(CommitFile{"p", std::nullopt, ChangeKind::Added, std::nullopt}),
            R"({"path":"p","originalPath":null,"kind":"added","lines":null})");
  EXPECT_NE(read_failure<CommitFile>(R"({"path":"p","kind":null})"), "read without failure");

  BranchSync detached{std::nullopt, std::nullopt, 0, 0, std::nullopt, false};
  EXPECT_EQ(
      json::to_string(detached),
      R"({"branch":null,"upstream":null,"ahead":0,"behind":0,"remote":null,"rewritten":false})");
  EXPECT_EQ(read_failure<BranchSync>(
                R"({"branch":"main","upstream":null,"ahead":1,"behind":0,"remote":"origin"})"),
            "missing field `rewritten` at line 1 column 72");

  EXPECT_EQ(json::from_str<PullKind>(R"("fastForward")"), PullKind::FastForward);
  EXPECT_EQ(json::to_string(PullKind::Rebase), R"("rebase")");
  EXPECT_EQ(json::to_string(LastCommitMessage{"s", ""}), R"({"summary":"s","description":""})");
  EXPECT_EQ(json::to_string(git::RepoRefs{"origin/main", {"main", "origin/main"}}),
            R"({"defaultBase":"origin/main","refs":["main","origin/main"]})");
  EXPECT_EQ(json::to_string(fs::UnixSecs{7}), "7");
  EXPECT_EQ(json::from_str<fs::UnixSecs>("4294967295"), fs::UnixSecs{4294967295u});
  EXPECT_NE(read_failure<fs::UnixSecs>("4294967296").find("expected u32"), std::string::npos);
}

}  // namespace
}  // namespace vesk::core::changes
