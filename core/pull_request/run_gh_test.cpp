#include "core/pull_request/run_gh.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "testing/child_processes.hpp"
#include "testing/fake_gh.hpp"
#include "testing/thrown.hpp"

namespace vesk::core::pull_request {
namespace {

using namespace std::chrono_literals;
using Kind = GhError::Kind;

TEST(ClassifyGhFailure, FirstRuleThatHoldsInLowerCase) {
  struct Case {
    std::string stderr_text;
    Kind kind;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"To get started with GitHub CLI, please run:  gh auth login\n", Kind::NotLoggedIn,
       "the GitHub CLI is not logged in"},
      {"You are NOT Logged In to any GitHub hosts", Kind::NotLoggedIn,
       "the GitHub CLI is not logged in"},
      {"X Unable to add remote \"origin\": ALREADY EXISTS", Kind::RemoteExists,
       "this repository already has a remote named origin"},
      {"GraphQL: Name ALREADY EXISTS on this account", Kind::RepositoryExists,
       "a repository with that name already exists on that account"},
      {"  HTTP 502: Bad Gateway\n", Kind::Failed, "gh failed: HTTP 502: Bad Gateway"},
      // Unicode white space goes too: a no-break space, an ideographic space, a next-line mark.
      {"\u00a0HTTP 502\u3000\xC2\x85", Kind::Failed, "gh failed: HTTP 502"},
      {"", Kind::Failed, "gh failed: "},
  };
  for (const Case& c : cases) {
    const GhError error = classify_gh_failure(c.stderr_text);
    EXPECT_EQ(error.kind(), c.kind) << c.stderr_text;
    EXPECT_EQ(std::string(error.what()), c.message) << c.stderr_text;
  }
}

class RunGhTest : public ::testing::Test {
 protected:
  testing::FakeGh gh_;
};

TEST_F(RunGhTest, PassesArgumentsFolderPromptSettingAndInput) {
  gh_.answer(R"([{"args":["api","user"],"stdout":"octocat\n","stderr":"warning: old gh\n"}])");
  const std::string input = "line one\n\"quoted\" \\ back\n";
  EXPECT_EQ(run_gh({"api", "user", "--jq", "a b"}, gh_.folder(), input, 30s), "octocat\n");
  const auto calls = gh_.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"api", "user", "--jq", "a b"}));
  EXPECT_EQ(std::filesystem::path(calls[0].cwd), std::filesystem::canonical(gh_.folder()));
  EXPECT_EQ(calls[0].prompt_disabled, "1");
  EXPECT_EQ(calls[0].stdin_text, input);
}

TEST_F(RunGhTest, EmptyInputReachesItsEndAndBadBytesBecomeReplacementCharacters) {
  // The fake reads its input to the end before it answers: an open pipe would hang it.
  gh_.answer(R"([{"args":["x"],"stdoutBytes":[97,255,98]}])");
  EXPECT_EQ(run_gh({"x"}, std::nullopt, "", 30s), "a\xEF\xBF\xBD" "b");
}

TEST_F(RunGhTest, FailingExitIsClassifiedFromStandardError) {
  gh_.answer(R"([{"args":["x"],"stdout":"ignored","stderr":"not logged in","exit":4}])");
  EXPECT_EQ(testing::thrown<GhError>([] { run_gh({"x"}, std::nullopt, "", 30s); }).kind(),
            Kind::NotLoggedIn);
}

TEST_F(RunGhTest, HangingGhIsEndedWithItsChildren) {
  const auto pid_file = gh_.folder() / "child.pid";
  gh_.answer(R"([{"args":["hang"],"hang":true,"childPidFile":")" + pid_file.string() + R"("}])");
  const auto child = testing::child_started_within(pid_file, 2s, 32s, [](auto limit) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
    const GhError error =
        testing::thrown<GhError>([&] { run_gh({"hang"}, std::nullopt, "", seconds); });
    EXPECT_EQ(error.kind(), Kind::TimedOut);
    EXPECT_EQ(std::string(error.what()), "gh did not answer in time");
  });
  ASSERT_TRUE(child) << "gh never started its child";
  // The grandchild was killed with the group; once init reaps it, it is gone.
  EXPECT_TRUE(testing::wait_process_ended(*child));
}

TEST_F(RunGhTest, AFolderThatIsGoneIsNotAMissingGh) {
  // The start fails with the errno of a missing program; gh is on PATH all the same.
  testing::write_file(gh_.folder() / "file", "");
  for (const auto& [folder, message] :
       {std::pair{gh_.folder() / "gone", "gh failed: No such file or directory"},
        std::pair{gh_.folder() / "file", "gh failed: Not a directory"}}) {
    const GhError error = testing::thrown<GhError>([&] { run_gh({"x"}, folder, "", 30s); });
    EXPECT_EQ(error.kind(), Kind::Failed) << folder;
    EXPECT_EQ(error.message(), message);
  }
  EXPECT_TRUE(gh_.calls().empty());
}

TEST(RunGhStart, NotOnPathOrNotRunnable) {
  // A gh that cannot start for another reason fails with the system's own text alone.
  struct Case {
    bool gh_file;  // a `gh` that is not executable lies on PATH
    Kind kind;
    std::string message;
  };
  const std::vector<Case> cases = {
      {false, Kind::NotInstalled, "the GitHub CLI (gh) is not installed or not on PATH"},
      {true, Kind::Failed, "gh failed: Permission denied"},
  };
  for (const Case& c : cases) {
    testing::TempDir bin;
    if (c.gh_file) testing::write_file(bin.path() / "gh", "#!/bin/sh\n");
    const std::string old = std::getenv("PATH");
    ::setenv("PATH", bin.path().c_str(), 1);
    const GhError error = testing::thrown<GhError>([] { run_gh({"x"}, std::nullopt, "", 30s); });
    ::setenv("PATH", old.c_str(), 1);
    EXPECT_EQ(error.kind(), c.kind) << c.message;
    EXPECT_EQ(error.message(), c.message);
  }
}

}  // namespace
}  // namespace vesk::core::pull_request
