#include "core/git/run_git.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "testing/child_processes.hpp"
#include "testing/git_repo.hpp"
#include "testing/thrown.hpp"

namespace vesk::core::git {
namespace {

using testing::GitRepo;

// Stores `content` as a blob and returns its hash, so cat-file prints exactly these bytes.
std::string store_blob(const GitRepo& repo, const std::string& content) {
  testing::write_file(repo.temp() / "blob", content);
  return repo.git({"hash-object", "-w", (repo.temp() / "blob").string()});
}

GitError run_failing(const GitCommand& command) {
  return testing::thrown<GitError>([&] { run_git(command); });
}

TEST(RunGit, OutputIsDecodedAndOnlyTrailingLineEndsRemoved) {
  GitRepo repo({.remote = false});
  struct Case {
    std::string bytes;
    std::string text;
  };
  for (const Case& c :
       {Case{"", ""}, Case{"abc\r\n\r\n", "abc"}, Case{"  a b \n", "  a b "},
        Case{"x\n\ny\n", "x\n\ny"}, Case{"bad \xff\xfe end\n", "bad \uFFFD\uFFFD end"}}) {
    std::string hash = store_blob(repo, c.bytes);
    EXPECT_EQ(run_git(GitCommand(repo.root()).add({"cat-file", "blob", hash})), c.text);
    EXPECT_EQ(run_git_bytes(GitCommand(repo.root()).add({"cat-file", "blob", hash})), c.bytes);
  }
}

TEST(RunGit, FailuresCarryArgumentsAndTrimmedStandardError) {
  GitRepo repo({.remote = false});
  // Exit 1 with nothing on standard error; an argument with a space is not quoted.
  GitError quiet =
      run_failing(GitCommand(repo.root()).add({"rev-parse", "--verify", "--quiet", "no such"}));
  EXPECT_EQ(quiet.kind(), GitErrorKind::Failed);
  EXPECT_EQ(quiet.args(), "rev-parse --verify --quiet no such");
  EXPECT_STREQ(quiet.what(), "git rev-parse --verify --quiet no such failed: ");

  GitError loud = run_failing(GitCommand(repo.root()).add({"checkout", "nowhere"}));
  EXPECT_EQ(loud.kind(), GitErrorKind::Failed);
  EXPECT_EQ(loud.stderr_text(), "error: pathspec 'nowhere' did not match any file(s) known to git");
  EXPECT_EQ(loud.message(), "git checkout nowhere failed: " + loud.stderr_text());

  // Unicode white space (a no-break space, U+3000) is trimmed as well.
  GitError spaced =
      run_failing(GitCommand(repo.root())
                      .add({"-c", "alias.say=!printf '\u00a0said\u3000\\n' >&2; exit 1", "say"}));
  EXPECT_EQ(spaced.stderr_text(), "said");
}

TEST(RunGit, FailuresCarryWhatGitWroteToStandardOutputFirst) {
  GitRepo repo({.remote = false});
  repo.write("clash.txt", "base\n");
  repo.commit_all("base");
  repo.git({"checkout", "-q", "-b", "other"});
  repo.write("clash.txt", "theirs\n");
  repo.commit_all("theirs");
  repo.git({"checkout", "-q", "main"});
  repo.write("clash.txt", "ours\n");
  repo.commit_all("ours");
  // A merge reports its conflicts on standard output only.
  GitError merge = run_failing(GitCommand(repo.root()).add({"merge", "-q", "other"}));
  EXPECT_EQ(merge.stderr_text(), "");
  EXPECT_EQ(merge.stdout_text(),
            "Auto-merging clash.txt\nCONFLICT (content): Merge conflict in clash.txt\n"
            "Automatic merge failed; fix conflicts and then commit the result.");
  EXPECT_EQ(merge.message(), "git merge -q other failed: " + merge.stdout_text());
  repo.git({"merge", "--abort"});

  // A cherry-pick writes to both: standard output first, then standard error.
  GitError pick = run_failing(
      GitCommand(repo.root()).add({"-c", "advice.mergeConflict=false", "cherry-pick", "other"}));
  EXPECT_EQ(pick.stdout_text(),
            "Auto-merging clash.txt\nCONFLICT (content): Merge conflict in clash.txt");
  EXPECT_TRUE(pick.stderr_text().starts_with("error: could not apply")) << pick.stderr_text();
  EXPECT_EQ(pick.message(), "git -c advice.mergeConflict=false cherry-pick other failed: " +
                                pick.stdout_text() + "\n" + pick.stderr_text());
}

TEST(RunGit, WorkingDirectoryMustBeAFolder) {
  testing::TempDir dir;
  testing::write_file(dir / "file", "x");
  for (const auto& path : {dir / "file", dir / "missing"}) {
    GitError e = run_failing(GitCommand(path).add({"status"}));
    EXPECT_EQ(e.kind(), GitErrorKind::Io);
    EXPECT_EQ(e.message(), "could not run git: directory does not exist: " + path.string());
  }
}

// The system would take each argument, the folder and each variable only up to the NUL: nothing
// starts.
TEST(RunGit, AnArgumentOrFolderWithANulStartsNothing) {
  GitRepo repo;
  const std::string cut_folder = repo.root().string() + std::string("\0/nothing", 9);
  GitCommand cut_variable = GitCommand(repo.root()).add({"tag", "v3"});
  cut_variable.set_env.emplace_back("GIT_COMMITTER_NAME", std::string("a\0b", 3));
  for (const GitCommand& command : {GitCommand(repo.root()).add({"tag", std::string("v1\0x", 4)}),
                                    GitCommand(cut_folder).add({"tag", "v2"}), cut_variable}) {
    GitError e = run_failing(command);
    EXPECT_EQ(e.kind(), GitErrorKind::Io);
    EXPECT_EQ(e.message(), "could not run git: Invalid argument");
  }
  EXPECT_EQ(repo.git({"tag", "--list"}), "");
}

TEST(RunGit, MissingProgramIsNotInstalled) {
  testing::TempDir dir;
  std::string old_path = getenv("PATH") != nullptr ? getenv("PATH") : "";
  setenv("PATH", (dir / "empty").c_str(), 1);
  GitError e = run_failing(GitCommand(dir.path()).add({"version"}));
  setenv("PATH", old_path.c_str(), 1);
  EXPECT_EQ(e.kind(), GitErrorKind::NotInstalled);
  EXPECT_STREQ(e.what(), "git executable not found; install git and make sure it is on PATH");
}

TEST(RunGit, InputReachesStandardInputWithAndWithoutLimit) {
  GitRepo repo({.remote = false});
  std::string big(8 << 20, 'x');  // larger than any pipe buffer in both directions
  for (bool limited : {false, true}) {
    GitCommand command(repo.root());
    command.add({"hash-object", "-w", "--stdin"}).input = big;
    if (limited) command.time_limit = std::chrono::seconds(60);
    std::string hash = run_git(command);
    EXPECT_EQ(run_git_bytes(GitCommand(repo.root()).add({"cat-file", "blob", hash})), big);
  }
  GitCommand hello(repo.root());
  hello.add({"hash-object", "--stdin"}).input = "hello\n";
  EXPECT_EQ(run_git(hello), "ce013625030ba8dba906f756967f9e9ca394464a");
}

TEST(RunGit, TimeLimitEndsGitAndItsWholeProcessGroup) {
  GitRepo repo({.remote = false});
  auto pid_file = repo.temp() / "sleep.pid";
  // The alias runs through a shell, so the sleeping process is git's grandchild.
  GitCommand command(repo.root());
  command.add({"-c", "alias.slow=!echo $$ > '" + pid_file.string() + "'; exec sleep 60", "slow"});
  // A loaded machine may start git late: the limit grows until the grandchild had started in it.
  const std::optional<pid_t> sleeper = testing::child_started_within(
      pid_file, std::chrono::milliseconds(300), std::chrono::seconds(10),
      [&](std::chrono::milliseconds limit) {
        command.time_limit = limit;
        GitError e = run_failing(command);
        EXPECT_EQ(e.kind(), GitErrorKind::TimedOut);
        EXPECT_EQ(e.message(), "git " + command.args[0] + " " + command.args[1] +
                                   " slow did not finish in time");
      });
  ASSERT_TRUE(sleeper.has_value()) << "git never started its alias";
  EXPECT_TRUE(testing::wait_process_ended(*sleeper)) << "the grandchild survived the time limit";
}

TEST(RunGit, ZeroLimitEndsAGitThatHasNotExited) {
  GitRepo repo({.remote = false});
  GitCommand command(repo.root());
  command.add({"-c", "alias.slow=!sleep 60", "slow"}).time_limit = std::chrono::milliseconds(0);
  EXPECT_EQ(run_failing(command).kind(), GitErrorKind::TimedOut);
}

TEST(RunGit, LiteralPathspecsMatchOnlyTheExactName) {
  GitRepo repo({.remote = false});
  repo.write("*.c", "star\n");
  repo.write("a.c", "a\n");
  repo.commit_all("two files");
  GitCommand literal(repo.root());
  literal.add({"ls-files", "--", "*.c"}).literal_pathspecs = true;
  EXPECT_EQ(run_git(literal), "*.c");
  EXPECT_EQ(run_git(GitCommand(repo.root()).add({"ls-files", "--", "*.c"})), "*.c\na.c");
}

TEST(RunGit, NamesThatCouldReadAsOptionsAreRefused) {
  for (const char* bad : {"", "-b", "--upload-pack=touch x"}) {
    try {
      require_safe_name(bad);
      ADD_FAILURE() << "accepted " << bad;
    } catch (const GitError& e) {
      EXPECT_EQ(e.kind(), GitErrorKind::BadName);
      EXPECT_EQ(e.message(), std::string("not a valid git name: ") + bad);
    }
  }
  // A later part that begins with "-" is a name git allows; it never stands first.
  for (const char* good : {"main", "origin/main", "feature/x-1", "a-b", "a/-b", "a/-/b"})
    EXPECT_NO_THROW(require_safe_name(good));
}

}  // namespace
}  // namespace vesk::core::git
