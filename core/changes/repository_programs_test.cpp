// Reading a repository runs none of the programs its own configuration names (fsmonitor,
// filters, textconv, external diff): opening it, listing its changes, counting and diffing
// leave no marker. Where the user asks git to write (staging), git runs them as it would.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/changes/change_list.hpp"
#include "core/changes/commit_history.hpp"
#include "core/changes/file_diff.hpp"
#include "core/changes/staging.hpp"
#include "core/git/worktree_ops.hpp"
#include "testing/git_repo.hpp"
#include "testing/hostile_git.hpp"

namespace vesk::core::changes {
namespace {

using testing::GitRepo;
using testing::HostileGit;
using Markers = std::vector<std::string>;

TEST(RepositoryPrograms, ReadingRunsNoneOfThem) {
  GitRepo repo;
  repo.write(".gitattributes", HostileGit::kAttributes);
  repo.write("notes.txt", "one\ntwo\n");
  repo.write("code.c", "int a;\n");
  repo.write("staged.c", "int s;\n");
  const std::string head = repo.commit_all("base");
  repo.write("staged.c", "int s = 1;\n");
  repo.git({"add", "staged.c"});
  repo.write("notes.txt", "one\ntwo\nthree\n");
  repo.write("code.c", "int b;\n");
  repo.write("fresh.c", "new\n");
  HostileGit hostile(repo.temp() / "hostile");
  hostile.arm_repository(repo.root() / ".git");

  ASSERT_EQ(git::git_worktree_list(repo.root()).size(), 1u);
  const auto files = list_changed_files(repo.root());
  EXPECT_EQ(files.size(), 4u);
  read_change_status(repo.root());
  for (const char* path : {"notes.txt", "code.c", "staged.c"}) {
    for (DiffSource source : {DiffSource{DiffHead{}}, DiffSource{DiffStaged{}},
                              DiffSource{DiffUnstaged{}}, DiffSource{DiffCommit{head}}}) {
      read_file_diff_sides(repo.root(), path, std::nullopt, source);
    }
  }
  show_commit_changes(repo.root(), head, CommitChangesMode::Numstat);
  list_commits_body(repo.root(), 10);
  EXPECT_EQ(hostile.ran(), Markers{});

  // The configuration is armed: git itself runs the programs for the same questions.
  testing::git_status(repo.root(), {"status"});
  const std::vector<std::string> without_process = {"-c", "filter.hostile.process=", "-c",
                                                    "filter.hostile.required=false"};
  for (const std::vector<std::string>& diff :
       {std::vector<std::string>{"diff"}, std::vector<std::string>{"diff", "--no-ext-diff"}}) {
    std::vector<std::string> args = without_process;
    args.insert(args.end(), diff.begin(), diff.end());
    testing::git_status(repo.root(), args);
  }
  const Markers armed = hostile.ran();
  for (const char* name : {"diff-command", "fsmonitor", "process", "plain-clean", "textconv"}) {
    EXPECT_NE(std::find(armed.begin(), armed.end(), name), armed.end()) << name;
  }
}

// A repository that asks for signatures to be shown names its own gpg.program, which log and show
// would run for every signed commit they read.
TEST(RepositoryPrograms, HistoryVerifiesNoSignature) {
  GitRepo repo;
  HostileGit hostile(repo.temp() / "hostile");
  const auto signer = repo.temp() / "signer";
  testing::write_file(
      signer,
      "#!/bin/sh\ncat >/dev/null\necho '[GNUPG:] SIG_CREATED D 1 8 00 0 0' >&2\n"
      "printf -- '-----BEGIN PGP SIGNATURE-----\\n\\nx\\n-----END PGP SIGNATURE-----\\n'\n");
  std::filesystem::permissions(signer, std::filesystem::perms::owner_all);
  repo.write("a.c", "int a;\n");
  repo.git({"add", "a.c"});
  repo.git({"-c", "gpg.program=" + signer.native(), "commit", "-q", "-S", "-m", "signed"});
  repo.git({"config", "gpg.program", hostile.script("gpg").native()});
  repo.git({"config", "log.showSignature", "true"});

  list_commits_body(repo.root(), 10);
  show_commit_changes(repo.root(), repo.head(), CommitChangesMode::Numstat);
  EXPECT_EQ(hostile.ran(), Markers{});
  repo.git({"log", "-1", "--format=%H"});
  EXPECT_EQ(hostile.ran(), Markers{"gpg"});
}

TEST(RepositoryPrograms, StagingRunsTheFiltersAsGitDoes) {
  GitRepo repo;
  repo.write(".gitattributes", "*.txt filter=hostile-plain\n");
  repo.commit_all("attributes");
  HostileGit hostile(repo.temp() / "hostile");
  hostile.arm_repository(repo.root() / ".git");
  repo.write("notes.txt", "one\n");
  stage_change_body(repo.root(), "notes.txt");
  const Markers ran = hostile.ran();
  EXPECT_NE(std::find(ran.begin(), ran.end(), "plain-clean"), ran.end());
}

}  // namespace
}  // namespace vesk::core::changes
