#include "core/changes/staging.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "core/changes/change_error.hpp"
#include "core/changes/change_list.hpp"
#include "testing/git_repo.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::core::changes {
namespace {

using testing::GitRepo;

std::string staged_names(const GitRepo& repo) {
  return repo.git({"diff", "--cached", "--name-status"});
}

TEST(Staging, StageDeletionsUntrackedAndBatches) {
  GitRepo repo;
  repo.write("*.c", "star\n");
  repo.write("a.c", "a\n");
  repo.commit_all("files");
  std::filesystem::remove(repo.root() / "a.c");
  repo.write("*.c", "changed\n");
  stage_change_body(repo.root(), "*.c");  // literal: a.c is not matched
  EXPECT_EQ(staged_names(repo), "M\t*.c");
  stage_change_body(repo.root(), "a.c");
  EXPECT_EQ(staged_names(repo), "M\t*.c\nD\ta.c");

  std::vector<std::string> paths;
  for (int i = 0; i < 250; ++i) {
    paths.push_back("many/f" + std::to_string(i) + ".txt");
    repo.write(paths.back(), "x\n");
  }
  stage_changes_body(repo.root(), paths);
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only", "--", "many"}).size(), [&] {
    size_t n = 0;
    for (auto& p : paths) n += p.size() + 1;
    return n - 1;
  }());

  testing::TempDir not_a_repo;
  stage_changes_body(not_a_repo.path(), {});  // nothing to do: git is not even run
  EXPECT_THROW(stage_changes_body(not_a_repo.path(), {"x"}), ChangeError);
}

TEST(Staging, UnstageARenameWithItsOldPath) {
  GitRepo repo;
  repo.git({"mv", "README.md", "MOVED.md"});
  unstage_change_body(repo.root(), "MOVED.md", std::nullopt);
  EXPECT_EQ(staged_names(repo), "D\tREADME.md");
  repo.git({"add", "-A"});
  unstage_change_body(repo.root(), "MOVED.md", "README.md");
  EXPECT_EQ(staged_names(repo), "");
}

TEST(Staging, DiscardRestoresTrackedAndDeletesUntracked) {
  GitRepo repo;
  repo.write("staged.txt", "s\n");
  repo.commit_all("base");
  repo.write("README.md", "changed\n");
  repo.write("new.txt", "new\n");
  repo.write("staged.txt", "staged only\n");
  repo.git({"add", "staged.txt"});
  discard_changes_body(repo.root(),
                       {"README.md", "new.txt", "staged.txt", "unchanged.txt", "missing/x"});
  EXPECT_EQ(repo.read("README.md"), "hello\n");
  EXPECT_FALSE(std::filesystem::exists(repo.root() / "new.txt"));
  EXPECT_EQ(repo.read("staged.txt"), "staged only\n");
  EXPECT_EQ(staged_names(repo), "M\tstaged.txt");
}

TEST(Staging, DiscardRefusesConflictsBeforeChangingAnything) {
  GitRepo repo;
  repo.git({"checkout", "-q", "-b", "other"});
  repo.write("README.md", "theirs\n");
  repo.commit_all("theirs");
  repo.git({"checkout", "-q", "main"});
  repo.write("README.md", "ours\n");
  repo.commit_all("ours");
  EXPECT_NE(testing::git_status(repo.root(), {"merge", "-q", "other"}), 0);
  repo.write("extra.txt", "untracked\n");
  try {
    discard_changes_body(repo.root(), {"extra.txt", "README.md"});
    ADD_FAILURE() << "the conflict was discarded";
  } catch (const ChangeError& e) {
    EXPECT_EQ(e.kind(), ChangeError::Kind::Refused);
    EXPECT_EQ(e.message(), "a file with a merge conflict cannot be discarded; resolve it first");
  }
  EXPECT_TRUE(std::filesystem::exists(repo.root() / "extra.txt"));
}

TEST(Staging, PathsOutsideTheWorktreeAreRefusedFirst) {
  GitRepo repo;
  std::filesystem::create_directory_symlink(repo.temp().path(), repo.root() / "escape");
  for (const char* bad : {"../outside", "/etc/passwd", "a\\b", "escape/remote.git"}) {
    for (auto action :
         {+[](const std::filesystem::path&w, const std::string&p) { stage_change_body(w, p); },
          +[](const std::filesystem::path&w, const std::string&p) { discard_changes_body(w, {p}); },
          +[](const std::filesystem::path&w, const std::string&p) {
            unstage_change_body(w, "README.md", p);
          }}) {
      try {
        action(repo.root(), bad);
        ADD_FAILURE() << "accepted " << bad;
      } catch (const ChangeError& e) {
        EXPECT_EQ(e.kind(), ChangeError::Kind::Files) << bad;
      }
    }
  }
}

TEST(Staging, ALinkLeadingOutOfTheWorktreeIsHandledAsALink) {
  GitRepo repo;
  testing::write_file(repo.temp() / "outside.txt", "outside\n");
  const std::filesystem::path link = repo.root() / "out-link";
  std::filesystem::create_symlink(repo.temp() / "outside.txt", link);
  stage_change_body(repo.root(), "out-link");
  EXPECT_EQ(staged_names(repo), "A\tout-link");
  unstage_change_body(repo.root(), "out-link", std::nullopt);
  EXPECT_EQ(staged_names(repo), "");
  stage_changes_body(repo.root(), {"out-link"});
  repo.git({"commit", "-qm", "link"});

  // Discarding a retargeted link puts the link back; the file it points to is never touched.
  std::filesystem::remove(link);
  std::filesystem::create_symlink("/nowhere", link);
  discard_changes_body(repo.root(), {"out-link"});
  EXPECT_EQ(std::filesystem::read_symlink(link), repo.temp() / "outside.txt");
  // An untracked link is deleted as a link.
  std::filesystem::create_symlink(repo.temp() / "outside.txt", repo.root() / "new-link");
  discard_changes_body(repo.root(), {"new-link"});
  EXPECT_FALSE(std::filesystem::is_symlink(repo.root() / "new-link"));
  EXPECT_EQ(testing::read_file(repo.temp() / "outside.txt"), "outside\n");
}

TEST(Staging, DiscardRefusesANestedRepository) {
  GitRepo repo;
  repo.write("vendor/lib/code.c", "nested\n");
  testing::git(repo.root() / "vendor" / "lib", {"init", "-q"});
  repo.write("loose.txt", "untracked\n");
  std::string nested_path;
  for (const ChangedFile& file : list_changed_files(repo.root())) {
    if (file.path.starts_with("vendor")) nested_path = file.path;
  }
  ASSERT_FALSE(nested_path.empty());
  try {
    discard_changes_body(repo.root(), {"loose.txt", nested_path});
    ADD_FAILURE() << "reported success for a nested repository";
  } catch (const ChangeError& e) {
    EXPECT_EQ(e.kind(), ChangeError::Kind::Refused);
    EXPECT_EQ(e.message(), "vendor/lib is a separate git repository; remove it yourself");
  }
  EXPECT_TRUE(std::filesystem::exists(repo.root() / "vendor" / "lib" / "code.c"));
  EXPECT_TRUE(std::filesystem::exists(repo.root() / "loose.txt"));
}

TEST(Staging, NamesThatAreNotUtf8AreRefusedByTheirShownName) {
  GitRepo repo;
  repo.write("caf\xe9.txt", "a\n");
  repo.write("staged\xe9.txt", "s\n");
  repo.commit_all("latin-1 names");
  repo.write("caf\xe9.txt", "changed\n");
  repo.write("staged\xe9.txt", "staged\n");
  repo.git({"add", "staged\xe9.txt"});
  repo.write("new\xff.txt", "new\n");
  repo.write("plain.txt", "plain\n");
  const std::string before = staged_names(repo);

  struct Case {
    std::string shown;
    std::string sentence;
    std::function<void(const std::string&)> action;
  };
  const std::filesystem::path root = repo.root();
  const Case cases[] = {
      {"caf\uFFFD.txt", "caf\uFFFD.txt cannot be staged: its name is not valid UTF-8",
       [&](const std::string& p) { stage_change_body(root, p); }},
      {"new\uFFFD.txt", "new\uFFFD.txt cannot be staged: its name is not valid UTF-8",
       [&](const std::string& p) {
         stage_changes_body(root, {"plain.txt", p});
       }},
      {"staged\uFFFD.txt", "staged\uFFFD.txt cannot be unstaged: its name is not valid UTF-8",
       [&](const std::string& p) { unstage_change_body(root, p, std::nullopt); }},
      {"caf\uFFFD.txt", "caf\uFFFD.txt cannot be discarded: its name is not valid UTF-8",
       [&](const std::string& p) {
         discard_changes_body(root, {"plain.txt", p});
       }},
      {"new\uFFFD.txt", "new\uFFFD.txt cannot be discarded: its name is not valid UTF-8",
       [&](const std::string& p) { discard_changes_body(root, {p}); }},
  };
  for (const Case& c : cases) {
    try {
      c.action(c.shown);
      ADD_FAILURE() << "accepted " << c.sentence;
    } catch (const ChangeError& e) {
      EXPECT_EQ(e.kind(), ChangeError::Kind::Refused) << e.message();
      EXPECT_EQ(e.message(), c.sentence);
    }
  }
  // Nothing changed, and a name that merely holds U+FFFD is staged as usual.
  EXPECT_EQ(staged_names(repo), before);
  EXPECT_EQ(repo.read("caf\xe9.txt"), "changed\n");
  EXPECT_TRUE(std::filesystem::exists(repo.root() / "new\xff.txt"));
  EXPECT_TRUE(std::filesystem::exists(repo.root() / "plain.txt"));
  repo.write("real\uFFFD.txt", "r\n");
  stage_change_body(repo.root(), "real\uFFFD.txt");
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only", "-z", "--", "real\uFFFD.txt"}),
            std::string("real\uFFFD.txt\0", 12));
}

}  // namespace
}  // namespace vesk::core::changes
