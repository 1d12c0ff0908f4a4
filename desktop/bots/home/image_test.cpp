// Conversation pictures: their records, the acceptance of a new picture and the image store, over
// real files in a temporary conversation folder.
#include "desktop/bots/home/image.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/text/base64.hpp"
#include "desktop/bots/home/png_testing.hpp"
#include "desktop/bots/registry/error.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;
using Kind = BotError::Kind;
using png_testing::png;
using testing::read_file;
using testing::write_file;

std::optional<Kind> failure_of(const std::function<void()>& run) {
  try {
    run();
  } catch (const BotError& e) {
    return e.kind();
  }
  return std::nullopt;
}

TEST(ChatImageForms, ReadAndWrite) {
  const ChatImage image{"0123456789abcdef0123456789abcdef", "a.png", 3, 2, std::nullopt};
  const std::string text = core::json::to_string(image);
  EXPECT_EQ(text, R"({"id":"0123456789abcdef0123456789abcdef","name":"a.png","width":3,"height":2,)"
                  R"("provider":null})");
  EXPECT_EQ(core::json::from_str<ChatImage>(text), image);
  EXPECT_EQ(core::json::from_str<ChatImage>(
                R"({"id":"i","name":"n","width":1,"height":1,"extra":true,"provider":"claude"})"),
            (ChatImage{"i", "n", 1, 1, "claude"}));
  for (const char* refused : {R"({"id":"i","name":"n","width":1})",
                              R"({"id":"i","name":"n","width":1,"height":1,"id":"j"})",
                              R"({"id":"i","name":"n","width":1,"height":1,"provider":null,)"
                              R"("provider":null})"}) {
    EXPECT_THROW(core::json::from_str<ChatImage>(refused), core::json::Error) << refused;
  }

  EXPECT_EQ(core::json::from_str<ImageUpload>(R"({"data":"AA==","name":"x.png"})").data, "AA==");
  try {
    core::json::from_value<ImageUpload>(core::json::parse(R"({"name":"x","data":"","kind":1})"));
    ADD_FAILURE() << "a third key was accepted";
  } catch (const core::json::Error& e) {
    EXPECT_STREQ(e.what(), "unknown field `kind`, expected `name` or `data`");
  }
  try {
    core::json::from_value<ImageUpload>(core::json::parse("7"));
    ADD_FAILURE() << "a number was read as an upload";
  } catch (const core::json::Error& e) {
    EXPECT_STREQ(e.what(), "invalid type: integer `7`, expected struct ImageUpload");
  }
}

TEST(PictureAcceptance, RefusesAllButSmallPngs) {
  const AcceptedPicture accepted = accept_chat_picture("image/png", png(640, 480), "shot.png");
  EXPECT_EQ(accepted.width, 640u);
  EXPECT_EQ(accepted.height, 480u);
  EXPECT_EQ(accepted.bytes, png(640, 480));

  const std::string biggest = png(4096, 4096);
  EXPECT_NO_THROW(accept_chat_picture(
      "image/png", biggest + std::string(kMostImageBytes - biggest.size(), 'x'), "a"));
  const struct {
    const char* name;
    std::string media_type;
    std::string bytes;
  } refused[] = {
      {"another media type", "image/PNG", png(1, 1)},
      {"over 4 MiB", "image/png", biggest + std::string(kMostImageBytes + 1 - biggest.size(), 'x')},
      {"no signature", "image/png", "GIF89a" + png(1, 1)},
      {"too wide", "image/png", png(4097, 1)},
      {"too tall", "image/png", png(1, 4097)},
      {"no pixels", "image/png", png(0, 1)},
      {"bad checksum", "image/png", png(1, 1, png_testing::image_data(), 6, false)},
      {"unknown colour type", "image/png", png(1, 1, png_testing::image_data(), 5)},
      {"cut short", "image/png", png(1, 1).substr(0, 20)},
      {"cut after the header", "image/png", png(1, 1, "")},
      {"a bad checksum before the image data", "image/png",
       png(1, 1,
           png_testing::chunk("tEXt", std::string("k\0v", 3), false) + png_testing::image_data())},
      {"a palette picture without its palette", "image/png",
       png(1, 1, png_testing::image_data(), 3)},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(failure_of([&] { accept_chat_picture(c.media_type, c.bytes, "a"); }),
              Kind::InvalidImage)
        << c.name;
  }

  EXPECT_EQ(accept_image_upload({"up.png", core::text::encode_base64(png(2, 3))}).height, 3u);
  for (const std::string& data : {std::string("not base64"), std::string(5'592'412, 'A'),
                                  core::text::encode_base64(png(2, 3)) + "\n"}) {
    EXPECT_EQ(failure_of([&] { accept_image_upload({"up.png", data}); }), Kind::InvalidImage);
  }

  const struct {
    std::string given;
    std::string shown;
  } names[] = {
      {"shots/2024\\day one.png", "day one.png"},
      {"  \t ", "image.png"},
      {"folder/", "image.png"},
      {std::string(119, 'n') + "é tail", std::string(119, 'n') + "é"},
      {" " + std::string(130, 'n'), std::string(119, 'n')},
  };
  for (const auto& n : names) {
    EXPECT_EQ(accept_chat_picture("image/png", png(1, 1), n.given).name, n.shown) << n.given;
  }
}

// A conversation folder with its `images`, and an outside folder that planted links point at.
class ImageStore : public ::testing::Test {
 protected:
  static constexpr const char* kId = "0123456789abcdef0123456789abcdef";
  fs::path folder() const { return home_ / "thread"; }
  fs::path stored(std::string_view id = kId) const {
    return folder() / "images" / (std::string(id) + ".png");
  }
  HeldFolder held() const { return open_held_root(folder()); }
  testing::TempDir home_;
};

TEST_F(ImageStore, ReadsStoredPicturesOnly) {
  write_file(stored(), png(2, 2, "rest"));
  EXPECT_EQ(read_image(held(), kId), png(2, 2, "rest"));
  write_file(stored("0123456789ABCDEF0123456789ABCDEF"), png(3, 3));
  EXPECT_EQ(read_image(held(), "0123456789ABCDEF0123456789ABCDEF"), png(3, 3));
  const core::files::FileImage data = read_image_data(held(), kId);
  EXPECT_EQ(data.mime, "image/png");
  EXPECT_EQ(data.data, core::text::encode_base64(png(2, 2, "rest")));
  EXPECT_EQ(image_path(folder(), kId), stored());

  for (const std::string& id :
       {std::string(31, 'a'), std::string(33, 'a'), std::string(31, 'a') + "g",
        std::string("../") + std::string(29, 'a')}) {
    EXPECT_EQ(failure_of([&] { read_image(held(), id); }), Kind::ImageNotFound) << id;
    EXPECT_EQ(failure_of([&] { image_path(folder(), id); }), Kind::ImageNotFound) << id;
  }

  const std::string full = png(1, 1);
  write_file(stored(std::string(32, 'b')), full + std::string(kMostImageBytes - full.size(), 'x'));
  EXPECT_EQ(read_image(held(), std::string(32, 'b')).size(), kMostImageBytes);
  write_file(stored(std::string(32, 'c')),
             full + std::string(kMostImageBytes + 1 - full.size(), 'x'));
  EXPECT_EQ(failure_of([&] { read_image(held(), std::string(32, 'c')); }), Kind::InvalidImage);
  write_file(stored(std::string(32, 'd')), "not a png");
  EXPECT_EQ(failure_of([&] { read_image(held(), std::string(32, 'd')); }), Kind::InvalidImage);
  EXPECT_EQ(failure_of([&] { read_image(held(), std::string(32, 'e')); }), Kind::ImageNotFound);
  fs::create_directories(stored(std::string(32, 'f')));
  EXPECT_EQ(failure_of([&] { read_image(held(), std::string(32, 'f')); }), Kind::ImageNotFound);
}

TEST_F(ImageStore, LinkedPicturesAndFoldersAreNotAvailable) {
  write_file(home_ / "outside" / "shot.png", png(1, 1));
  const fs::path outside = home_ / "outside" / "shot.png";
  fs::create_directories(folder() / "images");
  fs::create_symlink(outside, stored(std::string(32, '1')));
  ASSERT_EQ(::link(outside.c_str(), stored(std::string(32, '2')).c_str()), 0);
  for (const std::string& id : {std::string(32, '1'), std::string(32, '2')}) {
    EXPECT_EQ(failure_of([&] { read_image(held(), id); }), Kind::ImageNotFound) << id;
  }

  // Deleting removes the link, never what it points at; twice is no failure.
  delete_image(held(), std::string(32, '1'));
  delete_image(held(), std::string(32, '1'));
  EXPECT_FALSE(fs::exists(fs::symlink_status(stored(std::string(32, '1')))));
  EXPECT_EQ(read_file(outside), png(1, 1));

  fs::remove_all(folder() / "images");
  fs::create_directory_symlink(home_ / "outside", folder() / "images");
  fs::copy_file(outside, home_ / "outside" / (std::string(kId) + ".png"));
  EXPECT_EQ(failure_of([&] { read_image(held(), kId); }), Kind::ImageNotFound);
  delete_image(held(), kId);
  EXPECT_TRUE(fs::exists(home_ / "outside" / (std::string(kId) + ".png")));
}

TEST_F(ImageStore, DeletesQuietly) {
  write_file(stored(), png(1, 1));
  delete_image(held(), kId);
  EXPECT_FALSE(fs::exists(stored()));
  delete_image(held(), kId);
  delete_image(held(), "not an id");
  fs::create_directories(stored());
  delete_image(held(), kId);
  EXPECT_TRUE(fs::is_directory(stored()));
}

}  // namespace
}  // namespace vesk::desktop::bots
