#include "core/files/capped_read.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "core/files/file_content.hpp"
#include "core/files/files_error.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::core::files {
namespace {

using Status = CappedRead::Status;

TEST(CappedReadTest, ReadsUpToTheLimitAndRefusesMore) {
  testing::TempDir temp;
  testing::write_file(temp / "exact", std::string(10, 'x'));
  testing::write_file(temp / "over", std::string(11, 'x'));
  const CappedRead exact = read_regular_file_capped(temp / "exact", 10);
  EXPECT_EQ(exact.status, Status::Ok);
  EXPECT_EQ(exact.bytes, std::string(10, 'x'));
  EXPECT_EQ(read_regular_file_capped(temp / "over", 10).status, Status::TooLarge);
  const CappedRead missing = read_regular_file_capped(temp / "missing", 10);
  EXPECT_EQ(missing.status, Status::Failed);
  EXPECT_EQ(missing.error, ENOENT);
}

// None of these may hang or read without end.
TEST(CappedReadTest, SpecialFilesNeitherHangNorExhaustMemory) {
  testing::TempDir temp;
  ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", temp / "zero");
  std::filesystem::create_directory(temp / "folder");
  EXPECT_EQ(read_regular_file_capped(temp / "fifo", 10).status, Status::NotRegular);
  EXPECT_EQ(read_regular_file_capped(temp / "zero", 10).status, Status::NotRegular);
  EXPECT_EQ(read_regular_file_capped(temp / "folder", 10).status, Status::NotRegular);
  // A regular file whose size says 0 but which yields more: read no further than the limit.
  EXPECT_EQ(read_regular_file_capped("/proc/self/status", 10).status, Status::TooLarge);
}

// A link made after a path was checked: under SingleLinkReads the open itself refuses the file.
TEST(CappedReadTest, SingleLinkReadsRefuseAFileOfSeveralLinksAtOpen) {
  testing::TempDir temp;
  testing::write_file(temp / "one.txt", "one\n");
  testing::write_file(temp / "outside", "secret\n");
  std::filesystem::create_hard_link(temp / "outside", temp / "shared.txt");
  EXPECT_EQ(read_file_body(temp.path(), "shared.txt").content, "secret\n");  // no scope
  {
    const SingleLinkReads single_link;
    EXPECT_EQ(read_file_body(temp.path(), "one.txt").content, "one\n");
    try {
      read_file_body(temp.path(), "shared.txt");
      ADD_FAILURE() << "a file of two links was read";
    } catch (const FilesError& error) {
      EXPECT_EQ(error.kind(), FilesError::Kind::InvalidPath);
      EXPECT_EQ(std::string(error.what()), FilesError::invalid_path("shared.txt").what());
    }
  }
  EXPECT_EQ(read_file_body(temp.path(), "shared.txt").content, "secret\n");  // the scope ended
}

}  // namespace
}  // namespace vesk::core::files
