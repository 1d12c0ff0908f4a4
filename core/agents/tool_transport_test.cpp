// The tool transport's pure parts: the read time-out a call waits for, and how image items are
// decoded and saved.
#include "core/agents/tool_transport.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string_view>
#include <vector>

#include "testing/temp_dir.hpp"

namespace vesk::core::agents {
namespace {

using std::chrono::seconds;

TEST(ToolTransport, ReadTimeOutFollowsWaitSeconds) {
  const std::pair<const char*, seconds> cases[] = {
      {R"({"waitSeconds":600})", seconds(630)},
      {R"({"waitSeconds":90})", seconds(120)},
      {R"({"waitSeconds":10})", seconds(120)},
      {R"({"waitSeconds":-5})", seconds(120)},
      {R"({"waitSeconds":700.5})", seconds(120)},
      {R"({"waitSeconds":"600"})", seconds(120)},
      {R"([600])", seconds(120)},
      {R"({})", seconds(120)},
  };
  for (const auto& [arguments, limit] : cases) {
    EXPECT_EQ(tool_read_limit(json::parse(arguments)), limit) << arguments;
  }
  // The largest wait saturates instead of wrapping round.
  EXPECT_GT(tool_read_limit(json::parse(R"({"waitSeconds":18446744073709551615})")),
            seconds(1'000'000'000));
}

TEST(ToolTransport, ImagesAreDecodedStrictlyAndNamedByTheirType) {
  vesk::testing::TempDir root;
  std::filesystem::path folder = root / "home" / "vesk-images";
  struct Case {
    const char* item;
    const char* saved;  // the file's bytes, or null when saving fails
    const char* extension_or_failure;
  };
  const Case cases[] = {
      {R"({"data":"aGk=","mimeType":"image/jpeg"})", "hi", ".jpg"},
      {R"({"data":"aGk=","mimeType":"image/webp"})", "hi", ".webp"},
      {R"({"data":"aGk=","mimeType":"image/gif"})", "hi", ".png"},
      {R"({"data":"aGVsbG8h"})", "hello!", ".png"},
      {R"({"data":"YQ=="})", "a", ".png"},
      {R"({"data":""})", "", ".png"},
      {R"({"mimeType":"image/png"})", nullptr, "an image came without its data"},
      {R"({"data":7})", nullptr, "an image came without its data"},
      {R"({"data":"aGk"})", nullptr, "could not decode an image: Invalid input length."},
      {R"({"data":"aG!="})", nullptr, "could not decode an image: Invalid symbol 33, offset 2."},
      {R"({"data":"YR=="})", nullptr,
       "could not decode an image: Invalid last symbol 82, offset 1."},
      {R"({"data":"YQ==YQ=="})", nullptr,
       "could not decode an image: Invalid symbol 61, offset 2."},
      {R"({"data":"aG k"})", nullptr, "could not decode an image: Invalid symbol 32, offset 2."},
  };
  for (const auto& c : cases) {
    auto result = save_tool_image(json::parse(c.item), folder);
    if (c.saved == nullptr) {
      ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.item;
      EXPECT_EQ(std::get<std::string>(result), c.extension_or_failure) << c.item;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(result))
        << c.item << ": " << std::get<std::string>(result);
    const auto& path = std::get<std::filesystem::path>(result);
    EXPECT_EQ(path.parent_path(), folder);
    EXPECT_EQ(path.extension(), c.extension_or_failure) << c.item;
    EXPECT_EQ(path.stem().string().size(), 36u);
    EXPECT_EQ(vesk::testing::read_file(path), c.saved);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// The images folder's name lies where others can write (the temporary folder): whatever holds
// the name that is not this user's own folder is left alone, and the images go to a fresh
// private folder beside it, the same one for every image of the call.
TEST(ToolTransport, ImagesGoPastANameSomeoneElseHolds) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&, const std::filesystem::path&)> block;
  };
  const Case cases[] = {
      {"a link",
       [](const auto& folder, const auto& elsewhere) {
         std::filesystem::create_directory_symlink(elsewhere, folder);
       }},
      {"a file", [](const auto& folder, const auto&) { vesk::testing::write_file(folder, "x"); }},
      {"another user's folder",
       [](const auto& folder, const auto&) {
         std::filesystem::create_directory(folder);
         ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string_view(c.name) == "another user's folder" && ::geteuid() != 0) continue;
    vesk::testing::TempDir root;
    const auto elsewhere = root / "elsewhere";
    std::filesystem::create_directory(elsewhere);
    const auto taken = root / "vesk-images";
    c.block(taken, elsewhere);
    std::filesystem::path folder = taken;
    std::vector<std::filesystem::path> saved;
    for (const char* data : {"aGk=", "YQ=="}) {
      auto result =
          save_tool_image(json::parse(std::string(R"({"data":")") + data + "\"}"), folder);
      ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(result))
          << std::get<std::string>(result);
      saved.push_back(std::get<std::filesystem::path>(result));
    }
    EXPECT_EQ(saved[0].parent_path(), folder);
    EXPECT_EQ(saved[1].parent_path(), folder);
    EXPECT_TRUE(folder.filename().string().starts_with("vesk-images-")) << folder;
    EXPECT_EQ(folder.filename().string().size(), std::string("vesk-images-XXXXXX").size());
    EXPECT_EQ(vesk::testing::read_file(saved[0]), "hi");
    struct stat info {};
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // What held the name is as it was.
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    if (std::filesystem::is_directory(taken)) {
      EXPECT_TRUE(std::filesystem::is_empty(taken));
    }
  }
}

}  // namespace
}  // namespace vesk::core::agents
