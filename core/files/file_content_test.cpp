#include "core/files/file_content.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/files/files_error.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::core::files {
namespace {

namespace stdfs = std::filesystem;

constexpr const char* kEmptyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

class FileContentTest : public ::testing::Test {
 protected:
  stdfs::path root() const { return temp_.path(); }
  void write(const std::string& relative, const std::string& content) const {
    testing::write_file(root() / relative, content);
  }
  FilesError read_error(const std::string& relative) const {
    try {
      read_file_body(root(), relative);
    } catch (const FilesError& e) {
      return e;
    }
    ADD_FAILURE() << "reading " << relative << " succeeded";
    return FilesError::invalid_path("");
  }
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(root())) {
      if (entry.path().filename().string().starts_with(".tmp")) names.push_back(entry.path());
    }
    return names;
  }
  testing::TempDir temp_;
};

TEST_F(FileContentTest, ReadsTextWithItsHash) {
  write("empty.txt", "");
  write("limit.txt", std::string(kTextLimit, 'a'));
  std::string late_nul(8'000, 'a');
  late_nul += '\0';
  write("late-nul.txt", late_nul);
  write("bom.txt", "\xEF\xBB\xBFline\r\n");

  EXPECT_EQ(read_file_body(root(), "empty.txt"), (FileText{"", kEmptyHash}));
  EXPECT_EQ(read_file_body(root(), "limit.txt").content.size(), kTextLimit);
  EXPECT_EQ(read_file_body(root(), "late-nul.txt").content, late_nul);
  const FileText bom = read_file_body(root(), "bom.txt");
  EXPECT_EQ(bom.content, "\xEF\xBB\xBFline\r\n");
  EXPECT_EQ(bom.hash, file_content_hash("\xEF\xBB\xBFline\r\n"));
}

TEST_F(FileContentTest, RefusesWhatIsNotEditableText) {
  write("big.txt", std::string(kTextLimit + 1, 'a'));
  std::string early_nul(8'000, 'a');
  early_nul[7'999] = '\0';
  write("early-nul.txt", early_nul);
  write("latin1.txt", "caf\xE9");
  stdfs::create_directory(root() / "folder");
  ASSERT_EQ(::mkfifo((root() / "fifo").c_str(), 0600), 0);
  stdfs::create_symlink("/dev/zero", root() / "zero");

  struct Case {
    const char* relative;
    FilesError::Kind kind;
    std::string message;
  };
  const std::vector<Case> cases{
      {"big.txt", FilesError::Kind::FileTooLarge,
       "big.txt is larger than the 2097152 bytes Vesk opens as text"},
      {"early-nul.txt", FilesError::Kind::BinaryFile,
       "early-nul.txt is not a text file Vesk can edit"},
      {"latin1.txt", FilesError::Kind::BinaryFile, "latin1.txt is not a text file Vesk can edit"},
      {"folder", FilesError::Kind::NotAFile, "folder is not a file"},
      {"fifo", FilesError::Kind::NotAFile, "fifo is not a file"},
      {"missing.txt", FilesError::Kind::PathNotFound, "missing.txt does not exist"},
  };
  for (const Case& c : cases) {
    const FilesError e = read_error(c.relative);
    EXPECT_EQ(e.kind(), c.kind) << c.relative;
    EXPECT_EQ(std::string(e.what()), c.message);
  }
  // A link to a device leads out of the worktree before anything is opened.
  EXPECT_EQ(read_error("zero").kind(), FilesError::Kind::OutsideWorktree);
}

TEST_F(FileContentTest, SavesOnlyOverTheContentThatWasRead) {
  write("notes.txt", "one\n");
  ASSERT_EQ(::chmod((root() / "notes.txt").c_str(), 0640), 0);
  const FileText opened = read_file_body(root(), "notes.txt");

  const FileText saved = write_file_body(root(), "notes.txt", "two\n", opened.hash);
  EXPECT_EQ(saved, (FileText{"two\n", file_content_hash("two\n")}));
  EXPECT_EQ(testing::read_file(root() / "notes.txt"), "two\n");
  struct stat st{};
  ASSERT_EQ(::stat((root() / "notes.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // The stale hash of the first read: someone else's save is kept.
  try {
    write_file_body(root(), "notes.txt", "three\n", opened.hash);
    FAIL();
  } catch (const FilesError& e) {
    EXPECT_EQ(e.kind(), FilesError::Kind::FileChanged);
    EXPECT_EQ(std::string(e.what()), "notes.txt changed on disk since it was opened");
  }
  EXPECT_EQ(testing::read_file(root() / "notes.txt"), "two\n");

  // Without a hash the file is overwritten whatever it holds.
  write_file_body(root(), "notes.txt", "four\n", std::nullopt);
  EXPECT_EQ(testing::read_file(root() / "notes.txt"), "four\n");

  try {
    write_file_body(root(), "notes.txt", std::string(kTextLimit + 1, 'a'), std::nullopt);
    FAIL();
  } catch (const FilesError& e) {
    EXPECT_EQ(e.kind(), FilesError::Kind::FileTooLarge);
  }
  EXPECT_EQ(testing::read_file(root() / "notes.txt"), "four\n");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(FileContentTest, WritesOnlyExistingFiles) {
  stdfs::create_directory(root() / "folder");
  for (const auto& [relative, kind] : std::vector<std::pair<std::string, FilesError::Kind>>{
           {"missing.txt", FilesError::Kind::PathNotFound},
           {"folder", FilesError::Kind::NotAFile},
           {"../escape.txt", FilesError::Kind::InvalidPath}}) {
    try {
      write_file_body(root(), relative, "x", std::nullopt);
      ADD_FAILURE() << relative;
    } catch (const FilesError& e) {
      EXPECT_EQ(e.kind(), kind) << relative;
    }
  }
  EXPECT_FALSE(stdfs::exists(root() / "missing.txt"));
}

// Concurrent saves each use their own temporary file: the result is always one whole save.
TEST_F(FileContentTest, ConcurrentSavesNeverTearTheFile) {
  write("shared.txt", "start");
  std::vector<std::thread> writers;
  for (int w = 0; w < 8; ++w) {
    writers.emplace_back([this, w] {
      const std::string content(10'000 + w, static_cast<char>('a' + w));
      for (int i = 0; i < 20; ++i) write_file_body(root(), "shared.txt", content, std::nullopt);
    });
  }
  for (auto& t : writers) t.join();
  const std::string final_content = testing::read_file(root() / "shared.txt");
  ASSERT_GE(final_content.size(), 10'000u);
  const size_t w = final_content.size() - 10'000;
  EXPECT_EQ(final_content, std::string(10'000 + w, static_cast<char>('a' + w)));
  EXPECT_TRUE(leftovers().empty());
}

}  // namespace
}  // namespace vesk::core::files
