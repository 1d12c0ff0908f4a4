#include <gtest/gtest.h>

#include <string>

#include "core/files/directory_listing.hpp"
#include "core/files/file_content.hpp"
#include "core/files/file_image.hpp"
#include "core/files/file_navigation.hpp"
#include "core/json/json.hpp"
#include "testing/thrown.hpp"

namespace vesk::core::files {
namespace {

std::string read_failure_of_listing(std::string_view text) {
  return testing::failure_text<json::Error>(
      [&] { json::from_value<DirectoryListing>(json::parse(text)); });
}

TEST(FileRecordsTest, WriteEveryKeyInOrder) {
  const DirectoryListing listing{{{"src", FileKind::Directory, false, false},
                                  {"a.md", FileKind::File, true, true}},
                                 false};
  EXPECT_EQ(json::to_string(listing),
            R"({"entries":[{"name":"src","kind":"directory","symlink":false,"ignored":false},)"
            R"({"name":"a.md","kind":"file","symlink":true,"ignored":true}],"truncated":false})");
  EXPECT_EQ(json::to_string(FileText{"", "h"}), R"({"content":"","hash":"h"})");
  EXPECT_EQ(json::to_string(FileImage{"image/png", "AA=="}), R"({"mime":"image/png","data":"AA=="})");
  EXPECT_EQ(json::to_string(FileMatch{"src/a.rs", true}), R"({"path":"src/a.rs","ignored":true})");
}

TEST(FileRecordsTest, ReadEveryKeyAsRequired) {
  EXPECT_EQ(json::from_value<DirectoryListing>(json::parse(R"([[["x","file",false,false]],true])")),
            (DirectoryListing{{{"x", FileKind::File, false, false}}, true}));
  EXPECT_EQ(read_failure_of_listing(R"({"entries":[{"name":"x","kind":"file","symlink":false}],"truncated":false})"),
            "missing field `ignored`");
  EXPECT_EQ(read_failure_of_listing(R"({"entries":[{"name":"x","kind":"Directory","symlink":false,"ignored":false}],"truncated":false})"),
            "unknown variant `Directory`, expected `directory` or `file`");
  EXPECT_EQ(read_failure_of_listing(R"({"truncated":false})"), "missing field `entries`");
  EXPECT_EQ(json::from_str<FileText>(R"({"content":"","hash":"h","extra":1})"), (FileText{"", "h"}));
}

}  // namespace
}  // namespace vesk::core::files
