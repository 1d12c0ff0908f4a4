// The threads that run git beside the caller (the counts of the change list, the remotes of the
// branch sync, the unpushed commits of the history) take no name of their own: they carry the
// name of the thread that asked.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "core/changes/branch_sync.hpp"
#include "core/changes/change_list.hpp"
#include "core/changes/commit_history.hpp"
#include "testing/git_repo.hpp"
#include "testing/hostile_git.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::core::changes {
namespace {

std::string real_git() {
  std::istringstream folders(std::getenv("PATH"));
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = folder + "/git";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "git";
}

TEST(SideThreads, CarryTheNameOfTheThreadThatAsked) {
  testing::GitRepo repo;
  repo.write("new.txt", "a\n");
  testing::TempDir bin;
  const std::string names = (bin.path() / "names").string();
  // A git that notes the name of every thread of the program that started it.
  testing::write_file(bin.path() / "git", "#!/bin/sh\ncat /proc/$PPID/task/*/comm >> '" + names +
                                              "' 2>/dev/null\nexec '" + real_git() + "' \"$@\"\n");
  ASSERT_EQ(::chmod((bin.path() / "git").c_str(), 0755), 0);
  char main_name[16] = {};
  pthread_getname_np(pthread_self(), main_name, sizeof main_name);
  {
    testing::ScopedEnv path("PATH", bin.path().string() + ":" + std::getenv("PATH"));
    std::thread([&] {
      pthread_setname_np(pthread_self(), "change-reader");
      EXPECT_EQ(list_changed_files(repo.root()).size(), 1u);
      read_branch_sync(repo.root());
      EXPECT_EQ(list_commits_body(repo.root(), 5).size(), 1u);
    }).join();
  }
  std::set<std::string> seen;
  std::istringstream lines(testing::read_file(names));
  for (std::string line; std::getline(lines, line);) seen.insert(line);
  EXPECT_EQ(seen, (std::set<std::string>{main_name, "change-reader"}));
}

}  // namespace
}  // namespace vesk::core::changes
