#include "core/files/file_image.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/files/files_error.hpp"
#include "testing/temp_dir.hpp"
#include "testing/thrown.hpp"

namespace vesk::core::files {
namespace {

namespace stdfs = std::filesystem;

// A file of `size` zero bytes, made without writing them.
void make_sized_file(const stdfs::path& path, off_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

FilesError image_error(const stdfs::path& root, const std::string& relative) {
  SCOPED_TRACE("reading " + relative);
  return testing::thrown<FilesError>([&] { read_file_image_body(root, relative); });
}

TEST(FileImageTest, MediaTypeFollowsTheExtension) {
  const std::vector<std::pair<std::string, std::string>> known{
      {"a.png", "image/png"},   {"photo.JPG", "image/jpeg"}, {"photo.jpeg", "image/jpeg"},
      {"x.webp", "image/webp"}, {"x.gif", "image/gif"},      {"x.avif", "image/avif"},
      {"x.bmp", "image/bmp"},   {"icon.ico", "image/x-icon"}, {"dir.d/x.Png", "image/png"}};
  for (const auto& [name, mime] : known) EXPECT_EQ(image_mime_for_name(name), mime) << name;
  for (const char* name : {"notes.txt", "noext", ".png", "dir.png/file", "x.png.bak"}) {
    EXPECT_EQ(image_mime_for_name(name), std::nullopt) << name;
  }
}

TEST(FileImageTest, ReadsImagesAsBase64) {
  testing::TempDir temp;
  testing::write_file(temp / "hello.png", "hello");
  testing::write_file(temp / "empty.gif", "");
  EXPECT_EQ(read_file_image_body(temp.path(), "hello.png"), (FileImage{"image/png", "aGVsbG8="}));
  EXPECT_EQ(read_file_image_body(temp.path(), "empty.gif"), (FileImage{"image/gif", ""}));
}

TEST(FileImageTest, RefusesWhatCannotBeShown) {
  testing::TempDir temp;
  make_sized_file(temp / "limit.png", static_cast<off_t>(kImageLimit));
  make_sized_file(temp / "big.png", static_cast<off_t>(kImageLimit) + 1);
  stdfs::create_directory(temp / "folder.png");
  EXPECT_EQ(read_file_image_body(temp.path(), "limit.png").data.size(), 4 * ((kImageLimit + 2) / 3));

  struct Case {
    const char* relative;
    FilesError::Kind kind;
    std::string message;
  };
  const std::vector<Case> cases{
      // The name is checked first: a missing file with an unsupported name is refused as such.
      {"missing.txt", FilesError::Kind::BinaryFile, "missing.txt is not a text file Vesk can edit"},
      {".png", FilesError::Kind::BinaryFile, ".png is not a text file Vesk can edit"},
      {"big.png", FilesError::Kind::FileTooLarge,
       "big.png is larger than the 20971520 bytes Vesk opens as text"},
      {"folder.png", FilesError::Kind::NotAFile, "folder.png is not a file"},
      {"missing.png", FilesError::Kind::PathNotFound, "missing.png does not exist"},
  };
  for (const Case& c : cases) {
    const FilesError e = image_error(temp.path(), c.relative);
    EXPECT_EQ(e.kind(), c.kind) << c.relative;
    EXPECT_EQ(std::string(e.what()), c.message);
  }
}

// The remote server's image result, read back from the parsed reply.
TEST(FileImageTest, ReadsTheRemoteResult) {
  const auto read = [](std::string_view text) {
    return json::from_value<FileImage>(json::parse(text));
  };
  EXPECT_EQ(read(R"({"mime":"image/png","data":"aGk=","size":10})"),
            (FileImage{"image/png", "aGk="}));
  EXPECT_EQ(read(R"(["image/gif",""])"), (FileImage{"image/gif", ""}));
  EXPECT_EQ(json::from_str<FileImage>(R"({"data":"AA==","mime":"image/webp"})"),
            (FileImage{"image/webp", "AA=="}));

  struct Refusal {
    std::string text;
    std::string failure;
  };
  for (const auto& [text, failure] : std::vector<Refusal>{
           {R"({"data":"AA=="})", "missing field `mime`"},
           {R"({})", "missing field `mime`"},
           {R"({"mime":"image/png"})", "missing field `data`"},
           {R"({"mime":"image/png","data":null})", "invalid type: null, expected a string"},
           {R"({"mime":7,"data":""})", "invalid type: integer `7`, expected a string"},
           {R"(["image/png"])", "invalid length 1, expected struct FileImage with 2 elements"},
           {R"("image/png")", "invalid type: string \"image/png\", expected struct FileImage"}}) {
    EXPECT_EQ(testing::failure_text<json::Error>([&] { read(text); }), failure) << text;
  }
  EXPECT_EQ(testing::failure_text<json::Error>(
                [] { json::from_str<FileImage>(R"({"mime":"a","mime":"b","data":""})"); }),
            "duplicate field `mime` at line 1 column 18");
}

}  // namespace
}  // namespace vesk::core::files
