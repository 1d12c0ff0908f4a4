#include "core/changes/commit.hpp"

#include <gtest/gtest.h>

#include "core/changes/change_error.hpp"
#include "testing/git_repo.hpp"
#include "testing/thrown.hpp"

namespace vesk::core::changes {
namespace {

using testing::GitRepo;
using testing::thrown;

std::string repeat(const std::string& unit, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += unit;
  return out;
}

TEST(CommitMessage, RulesInOrder) {
  struct Case {
    std::string summary;
    std::string description;
    std::string error;  // empty: accepted
  };
  for (const Case& c : {
           Case{repeat("a", 200), "", ""},
           Case{repeat("\u00e9", 200), "", ""},
           Case{repeat("a", 201), "", "the summary is too long"},
           Case{"s", repeat("d", 10'000), ""},
           Case{"s", " " + repeat("d", 9'999) + " ", "the description is too long"},
           Case{" \t\u3000 ", "", "the commit needs a summary"},
           Case{"a\rb", "", "the summary must be one line"},
           Case{"a\nb", "", "the summary must be one line"},
           Case{std::string("a\0b", 3), "", "the message contains a NUL character"},
           Case{"a", std::string("b\0", 2), "the message contains a NUL character"},
       }) {
    if (c.error.empty()) {
      EXPECT_NO_THROW(validate_commit_message(c.summary, c.description));
    } else {
      ChangeError e =
          thrown<ChangeError>([&] { validate_commit_message(c.summary, c.description); });
      EXPECT_EQ(e.kind(), ChangeError::Kind::InvalidCommit);
      EXPECT_EQ(e.message(), c.error);
    }
  }
  EXPECT_EQ(validate_commit_message("  Fix it \u00a0", " \n\t "), "Fix it\n");
  EXPECT_EQ(validate_commit_message("Fix", "\n\nbody\n# kept\n\n"), "Fix\n\nbody\n# kept\n");
}

TEST(Commit, NewCommitsTakeWhatIsStaged) {
  GitRepo repo;
  ChangeError nothing =
      thrown<ChangeError>([&] { commit_staged_changes(repo.root(), "x", "", std::nullopt); });
  EXPECT_EQ(nothing.kind(), ChangeError::Kind::InvalidCommit);
  EXPECT_EQ(nothing.message(), "nothing is staged to commit");

  repo.write("a.txt", "a\n");
  repo.git({"add", "a.txt"});
  commit_staged_changes(repo.root(), "  Add a  ", "Why it matters.\n# not a comment\n",
                        std::nullopt);
  EXPECT_EQ(repo.git({"log", "-1", "--format=%B"}), "Add a\n\nWhy it matters.\n# not a comment");
  EXPECT_EQ(read_last_commit_message(repo.root()),
            (LastCommitMessage{"Add a", "Why it matters.\n# not a comment"}));

  repo.write("b.txt", "b\n");
  repo.git({"add", "b.txt"});
  commit_staged_changes(repo.root(), "One line", "", std::nullopt);
  EXPECT_EQ(read_last_commit_message(repo.root()), (LastCommitMessage{"One line", ""}));
}

TEST(Commit, AmendAsksBeforeRewritingPushedCommits) {
  GitRepo empty({.remote = false, .initial_commit = false});
  ChangeError none =
      thrown<ChangeError>([&] { commit_staged_changes(empty.root(), "x", "", Amend{true}); });
  EXPECT_EQ(none.kind(), ChangeError::Kind::Refused);
  EXPECT_EQ(none.message(), "there is no commit to amend yet");
  EXPECT_THROW(read_last_commit_message(empty.root()), git::GitError);

  GitRepo repo;  // its only commit is pushed
  const std::string pushed = repo.head();
  ChangeError refused = thrown<ChangeError>(
      [&] { commit_staged_changes(repo.root(), "reworded", "", Amend{false}); });
  EXPECT_EQ(refused.kind(), ChangeError::Kind::Refused);
  EXPECT_EQ(refused.message(),
            "the last commit is already on the remote; amending it needs a force push");
  EXPECT_EQ(repo.head(), pushed);
  commit_staged_changes(repo.root(), "reworded", "", Amend{true});
  EXPECT_NE(repo.head(), pushed);
  EXPECT_EQ(read_last_commit_message(repo.root()).summary, "reworded");

  // Two commits ahead: amended without asking, taking what is staged.
  repo.git({"reset", "-q", "--hard", "origin/main"});
  repo.write("c.txt", "c\n");
  repo.commit_all("c");
  repo.write("d.txt", "d\n");
  repo.commit_all("d");
  repo.write("e.txt", "e\n");
  repo.git({"add", "e.txt"});
  commit_staged_changes(repo.root(), "d and e", "", Amend{false});
  EXPECT_EQ(repo.git({"show", "--format=%s", "--name-only", "HEAD"}), "d and e\n\nd.txt\ne.txt");
  EXPECT_EQ(repo.git({"rev-list", "--count", "origin/main..HEAD"}), "2");
}

}  // namespace
}  // namespace vesk::core::changes
