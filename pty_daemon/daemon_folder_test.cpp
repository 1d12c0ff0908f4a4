#include "pty_daemon/daemon_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <regex>
#include <thread>

#include "pty_daemon/error.hpp"
#include "pty_daemon/test_daemon.hpp"

namespace vesk::pty_daemon {
namespace {

TEST(DaemonFolder, LockReportsAHolderOnly) {
  TempDir dir;
  EXPECT_FALSE(lock_daemon_folder(dir.path() / "missing"));  // cannot be opened
  EXPECT_FALSE(lock_daemon_folder(dir.path()));              // free
  {
    auto held = try_lock_folder(dir.path());
    ASSERT_TRUE(held.has_value());
    EXPECT_TRUE(lock_daemon_folder(dir.path()));
    EXPECT_FALSE(try_lock_folder(dir.path()).has_value());
  }
  EXPECT_FALSE(lock_daemon_folder(dir.path()));
  EXPECT_EQ(daemon_folder("/home/u/.vesk"), std::filesystem::path("/home/u/.vesk/daemon/pty-v1"));
}

TEST(DaemonFolder, TokensAreFreshVersion4UuidsComparedWhole) {
  const std::string a = make_token(), b = make_token();
  const std::regex uuid_hex("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}");
  EXPECT_TRUE(std::regex_match(a.substr(0, 32), uuid_hex));
  EXPECT_TRUE(std::regex_match(a.substr(32), uuid_hex));
  EXPECT_NE(a, b);
  EXPECT_TRUE(tokens_equal(a, a));
  EXPECT_FALSE(tokens_equal(a, b));
  EXPECT_FALSE(tokens_equal(a, a.substr(0, 63)));
  EXPECT_FALSE(tokens_equal("", a));
}

TEST(DaemonFolder, PublishedTokenReplacesAnOlderLooseOne) {
  TempDir dir;
  write_file(dir.path() / kTokenTempFile, "old");
  ::chmod((dir.path() / kTokenTempFile).c_str(), 0644);
  publish_file(dir.path(), kTokenFile, "secret");
  EXPECT_EQ(read_whole_file(dir.path() / kTokenFile), "secret");
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / kTokenFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / kTokenTempFile));
}

TEST(DaemonFolder, APublishedFileIsNeverSeenHalfWritten) {
  TempDir dir;
  const std::string first(65536, 'a'), second(65536, 'b');
  publish_file(dir.path(), kAddressFile, first);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 200; ++i) publish_file(dir.path(), kAddressFile, i % 2 ? first : second);
    done = true;
  });
  size_t reads = 0, torn = 0;
  while (!done) {
    const std::string seen = read_whole_file(dir.path() / kAddressFile);
    torn += seen != first && seen != second ? 1 : 0;
    ++reads;
  }
  writer.join();
  EXPECT_EQ(torn, 0u) << "of " << reads << " reads";
  EXPECT_FALSE(std::filesystem::exists(dir.path() / (std::string(kAddressFile) + ".tmp")));
}

TEST(DaemonFolder, AFolderOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
  TempDir dir;
  const auto folder = dir.path() / "theirs";
  std::filesystem::create_directory(folder);
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  try {
    prepare_private_folder(folder);
    FAIL() << "accepted a folder of another user";
  } catch (const DaemonError& e) {
    EXPECT_EQ(e.kind(), DaemonError::Kind::Refused);
  }
}

// A folder the daemon creates is private; an existing one is used only when it is private already,
// and a refused one keeps its mode and its content.
TEST(DaemonFolder, AnExistingFolderThatIsNotPrivateIsRefusedAndLeftAsItIs) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const auto created = dir.path() / "daemon" / "pty-v1";
  prepare_private_folder(created);
  struct stat st {};
  for (const auto& folder : {dir.path() / "daemon", created}) {
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
  }
  prepare_private_folder(created);  // private already: used

  for (mode_t mode : {0755, 0750, 0701, 0500, 01700}) {
    const auto folder = dir.path() / "shared";
    std::filesystem::create_directory(folder);
    write_file(folder / "notes.txt", "mine");
    ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
    try {
      prepare_private_folder(folder);
      ADD_FAILURE() << "accepted mode " << std::oct << mode;
    } catch (const DaemonError& e) {
      EXPECT_EQ(e.kind(), DaemonError::Kind::Refused);
      EXPECT_NE(std::string(e.what()).find("the daemon folder " + folder.string() + " is not private"),
                std::string::npos)
          << e.what();
    }
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    ::chmod(folder.c_str(), 0700);
    std::filesystem::remove_all(folder);
  }

  // A link to a private folder is not taken for the folder.
  std::filesystem::create_directory_symlink(created, dir.path() / "link");
  EXPECT_THROW(prepare_private_folder(dir.path() / "link"), DaemonError);
}

}  // namespace
}  // namespace vesk::pty_daemon
