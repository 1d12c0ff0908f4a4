// The tool transport's pure parts: the read time-out a call waits for, and how image items are
// decoded and saved.
#include "core/agents/tool_transport.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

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
  const auto folder = root / "home" / "cli-images";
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

  // A file where the folder should be is no folder to save into.
  vesk::testing::write_file(root / "taken", "x");
  auto refused = save_tool_image(json::parse(R"({"data":"aGk="})"), root / "taken");
  ASSERT_TRUE(std::holds_alternative<std::string>(refused));
  EXPECT_TRUE(std::get<std::string>(refused).starts_with("could not create "))
      << std::get<std::string>(refused);

  // A link planted in the folder's place is not followed.
  std::filesystem::create_symlink(folder, root / "planted");
  auto planted = save_tool_image(json::parse(R"({"data":"aGk="})"), root / "planted");
  ASSERT_TRUE(std::holds_alternative<std::string>(planted));
  EXPECT_EQ(std::get<std::string>(planted), "could not create " + (root / "planted").string() +
                                                ": it is not a folder of this user");
}

}  // namespace
}  // namespace vesk::core::agents
