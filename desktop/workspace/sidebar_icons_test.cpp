#include "desktop/workspace/sidebar_icons.hpp"

#include <png.h>

#include "core/text/base64.hpp"
#include "desktop/workspace/sidebar_icon_image.hpp"
#include "desktop/workspace/workspace_test_fixture.hpp"

namespace vesk::desktop::workspace {
namespace {

using persistence::Repo;
using testing::WorkspaceFixture;
namespace json = core::json;

void append(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}
void flush(png_structp) {}

// A grey PNG of the given size, with a tEXt chunk and, when asked, a zTXt chunk that inflates to
// `bomb_bytes` bytes.
std::string make_png(png_uint_32 width, png_uint_32 height, size_t bomb_bytes = 0) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, append, flush);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::string bomb(bomb_bytes, 'a');
  png_text texts[2] = {};
  texts[0].compression = PNG_TEXT_COMPRESSION_NONE;
  texts[0].key = const_cast<char*>("Comment");
  texts[0].text = const_cast<char*>("secret metadata");
  texts[1].compression = PNG_TEXT_COMPRESSION_zTXt;
  texts[1].key = const_cast<char*>("Bomb");
  texts[1].text = bomb.data();
  png_set_text(png, info, texts, bomb_bytes > 0 ? 2 : 1);
  png_set_compression_level(png, 9);
  png_set_text_compression_level(png, 9);
  png_write_info(png, info);
  std::vector<png_byte> row(width, 0x80);
  for (png_uint_32 y = 0; y < height; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

class SidebarIconsTest : public WorkspaceFixture {
 protected:
  Repo project() {
    return answer<Repo>("add_repo", R"({"path":)" + quoted(make_repo("p", true)) + "}");
  }
  std::string save_args(const std::string& kind, const std::string& id, const std::string& data) {
    return R"({"kind":)" + quoted(kind) + R"(,"id":)" + quoted(id) + R"(,"data":)" + data + "}";
  }
};

TEST_F(SidebarIconsTest, SavedPicturesAreReencodedWithoutMetadata) {
  const Repo repo = project();
  const std::string upload = make_png(96, 96);
  ASSERT_NE(upload.find("secret metadata"), std::string::npos);
  const json::Value saved =
      ok("sidebar_icon_save",
         save_args("project", repo.id, quoted(core::text::encode_base64(upload))));
  const std::string stored = *core::text::decode_base64_strict(saved.as_string());
  EXPECT_EQ(stored.find("secret metadata"), std::string::npos);
  EXPECT_EQ(stored.substr(12, 4), "IHDR");
  EXPECT_EQ(static_cast<unsigned char>(stored[24]), 8);  // bit depth
  EXPECT_EQ(static_cast<unsigned char>(stored[25]), 6);  // RGBA
  EXPECT_EQ(reencode_icon_png(stored), stored);

  const std::string read_args = R"({"kind":"project","ids":[)" + quoted(repo.id) + "]}";
  EXPECT_EQ(json::to_string(ok("sidebar_icons_get", read_args)),
            "{" + quoted(repo.id) + ":" + json::to_string(saved) + "}");
  // A second save replaces the first; null removes it.
  ok("sidebar_icon_save",
     save_args("project", repo.id, quoted(core::text::encode_base64(make_png(96, 96)))));
  EXPECT_EQ(json::to_string(ok("sidebar_icon_save", save_args("project", repo.id, "null"))),
            "null");
  EXPECT_EQ(json::to_string(ok("sidebar_icons_get", read_args)), "{}");
}

TEST_F(SidebarIconsTest, RefusesPicturesItCannotUse) {
  const Repo repo = project();
  const std::string refusal = "Invalid square project or host image";
  // A picture whose Base64 needs padding (bytes after the end chunk are not read), unpadded.
  std::string padded_png = make_png(96, 96);
  if (padded_png.size() % 3 == 0) padded_png += '\0';
  std::string unpadded = core::text::encode_base64(padded_png);
  ASSERT_EQ(unpadded.back(), '=');
  ASSERT_EQ(
      json::to_string(ok("sidebar_icon_save", save_args("project", repo.id, quoted(unpadded))))[0],
      '"');
  ok("sidebar_icon_save", save_args("project", repo.id, "null"));
  while (unpadded.back() == '=') unpadded.pop_back();
  std::string jpeg = "\xff\xd8\xff\xe0" + std::string(600, '\0');
  struct Case {
    std::string name;
    std::string data;  // Base64 text
  };
  const std::vector<Case> cases = {
      {"95 x 96", core::text::encode_base64(make_png(95, 96))},
      {"97 x 97", core::text::encode_base64(make_png(97, 97))},
      {"1 x 1", core::text::encode_base64(make_png(1, 1))},
      {"jpeg", core::text::encode_base64(jpeg)},
      {"unpadded", unpadded},
      {"65,537 bytes of text", std::string(65'537, 'A')},
      {"stray bits", "QR=="},
      {"decompression bomb", core::text::encode_base64(make_png(96, 96, 4 << 20))},
  };
  ASSERT_LT(core::text::encode_base64(make_png(96, 96, 4 << 20)).size(), 65'536u);
  for (const Case& c : cases) {
    EXPECT_EQ(refused("sidebar_icon_save", save_args("project", repo.id, quoted(c.data))),
              std::make_pair(std::string("changeRefused"), refusal))
        << c.name;
  }
  EXPECT_EQ(json::to_string(
                ok("sidebar_icons_get", R"({"kind":"project","ids":[)" + quoted(repo.id) + "]}")),
            "{}");
}

TEST_F(SidebarIconsTest, ChecksTargetsAndRequests) {
  const Repo repo = project();
  const std::string image = quoted(core::text::encode_base64(make_png(96, 96)));
  const std::string unknown = "0b6d5f1e-8c3e-4f5a-9d6b-2f1e0c9a8b7d";
  const std::string ssh = "vesk-ssh-project:" + unknown;
  EXPECT_EQ(
      refused("sidebar_icon_save", save_args("project", std::string(36, 'x'), image)),
      std::make_pair(std::string("changeRefused"), std::string("Invalid sidebar icon target")));
  EXPECT_EQ(refused("sidebar_icon_save", save_args("project", unknown, image)),
            std::make_pair(std::string("repoNotFound"), "repository not found: " + unknown));
  EXPECT_EQ(
      refused("sidebar_icon_save", save_args("host", unknown, "null")),
      std::make_pair(std::string("changeRefused"), std::string("Remote host no longer exists")));
  EXPECT_EQ(refused("sidebar_icon_save", save_args("host", ssh, image)).second,
            "Invalid sidebar icon target");
  EXPECT_EQ(refused("sidebar_icon_save", save_args("shelf", repo.id, image)).first, "");
  EXPECT_EQ(json::to_string(ok("sidebar_icon_save", save_args("project", repo.id, "null"))),
            "null");

  // Reads: up to 32 ids, each of the kind's form; keys come back in byte order.
  std::string ids32;
  for (int i = 0; i < 32; ++i) ids32 += std::string(i ? "," : "") + quoted(unknown);
  EXPECT_EQ(json::to_string(ok("sidebar_icons_get", R"({"kind":"project","ids":[)" + ids32 + "]}")),
            "{}");
  EXPECT_EQ(
      refused("sidebar_icons_get",
              R"({"kind":"project","ids":[)" + ids32 + "," + quoted(unknown) + "]}"),
      std::make_pair(std::string("changeRefused"), std::string("Invalid sidebar icon request")));
  EXPECT_EQ(
      json::to_string(ok("sidebar_icons_get", R"({"kind":"project","ids":[)" + quoted(ssh) + "]}")),
      "{}");
  EXPECT_EQ(refused("sidebar_icons_get", R"({"kind":"host","ids":[)" + quoted(ssh) + "]}").second,
            "Invalid sidebar icon request");

  const Repo other = answer<Repo>("add_repo", R"({"path":)" + quoted(make_repo("q", true)) + "}");
  ok("sidebar_icon_save", save_args("project", repo.id, image));
  ok("sidebar_icon_save", save_args("project", other.id, image));
  const std::string forward =
      json::to_string(ok("sidebar_icons_get", R"({"kind":"project","ids":[)" + quoted(repo.id) +
                                                  "," + quoted(other.id) + "]}"));
  const std::string backward =
      json::to_string(ok("sidebar_icons_get", R"({"kind":"project","ids":[)" + quoted(other.id) +
                                                  "," + quoted(repo.id) + "]}"));
  EXPECT_EQ(forward, backward);
  EXPECT_LT(forward.find(quoted(std::min(repo.id, other.id))),
            forward.find(quoted(std::max(repo.id, other.id))));

  // Removing a project removes its icon.
  ok("remove_repo", R"({"repoId":)" + quoted(repo.id) + "}");
  EXPECT_EQ(read_sidebar_icons(*db, SidebarIconKind::Project, {repo.id}).size(), 0u);
}

}  // namespace
}  // namespace vesk::desktop::workspace
