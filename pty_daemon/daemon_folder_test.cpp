#include "pty_daemon/daemon_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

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

TEST(DaemonFolder, TokenFileReplacesAnOlderLooseOne) {
  TempDir dir;
  write_plain_file(dir.path() / kTokenTempFile, "old");
  ::chmod((dir.path() / kTokenTempFile).c_str(), 0644);
  write_token_file(dir.path(), "secret");
  EXPECT_EQ(read_whole_file(dir.path() / kTokenFile), "secret");
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / kTokenFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / kTokenTempFile));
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

}  // namespace
}  // namespace vesk::pty_daemon
