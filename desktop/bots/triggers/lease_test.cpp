// The runner's lease between processes: a child holding it keeps the parent out until it ends,
// however it ends.
#include "desktop/bots/triggers/lease.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;

TEST(TriggerLease, OneHolderPerBotsRootUntilItsFileCloses) {
  const vesk::testing::TempDir root;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto lease = TriggerLease::take(root.path());
    const char byte = lease ? 'y' : 'n';
    (void)!::write(ready[1], &byte, 1);
    ::pause();
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  EXPECT_FALSE(TriggerLease::take(root.path()));
  EXPECT_EQ(fs::status(root.path() / kTriggerLeaseName).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  auto lease = TriggerLease::take(root.path());
  EXPECT_TRUE(lease);
  {
    // A second lease in the same process is refused too: the lock belongs to the open file.
    EXPECT_FALSE(TriggerLease::take(root.path()));
    auto moved = std::move(*lease);
    lease.reset();
    EXPECT_FALSE(TriggerLease::take(root.path()));
  }
  EXPECT_TRUE(TriggerLease::take(root.path()));
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(TriggerLease, ANewHomeGetsItsBotsRootAndARefusalNamesItsCause) {
  const vesk::testing::TempDir home;
  const fs::path root = home.path() / "bots";
  std::string refusal;
  auto lease = TriggerLease::take(root, &refusal);
  ASSERT_TRUE(lease) << refusal;
  EXPECT_EQ(fs::status(root).permissions(), fs::perms::owner_all);

  EXPECT_FALSE(TriggerLease::take(root, &refusal));
  EXPECT_EQ(refusal, kLeaseHeldElsewhere);
  // A file where the bots root should be: the cause is named, not another runner.
  vesk::testing::write_file(home.path() / "blocked", "");
  EXPECT_FALSE(TriggerLease::take(home.path() / "blocked", &refusal));
  EXPECT_TRUE(refusal.starts_with("the bot trigger lease could not be opened: ")) << refusal;
  EXPECT_NE(refusal.find("blocked"), std::string::npos) << refusal;
}

TEST(TriggerLease, ALinkInTheLeaseFilesPlaceIsNotFollowed) {
  const vesk::testing::TempDir root;
  fs::create_symlink(root.path() / "elsewhere", root.path() / kTriggerLeaseName);
  EXPECT_FALSE(TriggerLease::take(root.path()));
  EXPECT_FALSE(fs::exists(root.path() / "elsewhere"));
}

}  // namespace
}  // namespace vesk::desktop::bots
