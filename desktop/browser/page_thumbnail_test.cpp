#include "desktop/browser/page_thumbnail.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <vector>

#include "core/text/base64.hpp"

namespace vesk::desktop::browser {
namespace {

using namespace std::chrono_literals;

std::vector<uint8_t> solid_frame(uint32_t width, uint32_t height, uint8_t blue, uint8_t green,
                                 uint8_t red, uint8_t alpha) {
  std::vector<uint8_t> frame;
  for (uint64_t i = 0; i < uint64_t{width} * height; ++i) {
    frame.insert(frame.end(), {blue, green, red, alpha});
  }
  return frame;
}

struct Decoded {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
};

// Reads the Base64 PNG back with libpng, as any viewer of the picture would.
Decoded decode(const std::string& base64) {
  const std::optional<std::string> png = core::text::decode_base64_strict(base64);
  EXPECT_TRUE(png.has_value());
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_NE(png_image_begin_read_from_memory(&image, png->data(), png->size()), 0);
  EXPECT_EQ(image.format & PNG_FORMAT_FLAG_COLORMAP, 0u);
  image.format = PNG_FORMAT_RGBA;
  Decoded out{image.width, image.height, std::vector<uint8_t>(PNG_IMAGE_SIZE(image))};
  EXPECT_NE(png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr), 0);
  return out;
}

TEST(PageThumbnail, SizesBoundTheWidthAndScaleTheHeightByTheSameFactor) {
  struct Case {
    uint32_t width, height, out_width, out_height;
  };
  for (const Case& c : std::vector<Case>{{1280, 720, 214, 120},
                                         {240, 100, 240, 100},
                                         {241, 100, 121, 50},
                                         {100, 50, 100, 50},
                                         {481, 1, 161, 1},
                                         {1, 5000, 1, 5000}}) {
    EXPECT_EQ(thumbnail_size(c.width, c.height), (ThumbnailSize{c.out_width, c.out_height}))
        << c.width << " x " << c.height;
  }
  const std::vector<uint8_t> frame = solid_frame(1280, 720, 1, 2, 3, 0);
  const Decoded picture = decode(*make_thumbnail(1280, 720, frame));
  EXPECT_EQ(picture.width, 214u);
  EXPECT_EQ(picture.height, 120u);
}

TEST(PageThumbnail, InvalidFramesMakeNoPicture) {
  EXPECT_FALSE(make_thumbnail(0, 10, {}).has_value());
  EXPECT_FALSE(make_thumbnail(10, 0, {}).has_value());
  const std::vector<uint8_t> frame = solid_frame(4, 4, 0, 0, 0, 0);
  EXPECT_FALSE(make_thumbnail(4, 5, frame).has_value());
  EXPECT_FALSE(make_thumbnail(4, 4, std::span(frame).first(frame.size() - 1)).has_value());
}

TEST(PageThumbnail, BlocksAverageDownwardsIntoOpaqueRgba) {
  // 481 x 2 gives factor 3: blocks of 3 x 2 pixels, the last column block one pixel wide.
  std::vector<uint8_t> frame = solid_frame(481, 2, 0, 0, 0, 0);
  auto set = [&](uint32_t x, uint32_t y, uint8_t blue, uint8_t green, uint8_t red) {
    uint8_t* pixel = frame.data() + (uint64_t{y} * 481 + x) * 4;
    pixel[0] = blue;
    pixel[1] = green;
    pixel[2] = red;
  };
  set(0, 0, 6, 60, 255);  // one of six pixels in the first block
  set(1, 1, 1, 0, 255);
  set(480, 0, 30, 20, 10);  // the last block holds column 480 only
  set(480, 1, 31, 21, 11);

  const std::optional<std::string> scaled = scale_frame_to_thumbnail(481, 2, frame);
  ASSERT_TRUE(scaled.has_value());
  ASSERT_EQ(scaled->size(), 161u * 1 * 4);
  auto pixel = [&](size_t column) {
    const auto* p = reinterpret_cast<const uint8_t*>(scaled->data()) + column * 4;
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(pixel(0), (std::vector<int>{85, 10, 1, 255}));  // 510/6, 60/6, 7/6
  EXPECT_EQ(pixel(1), (std::vector<int>{0, 0, 0, 255}));
  EXPECT_EQ(pixel(160), (std::vector<int>{10, 20, 30, 255}));  // 21/2, 41/2, 61/2

  const Decoded picture = decode(*make_thumbnail(481, 2, frame));
  EXPECT_EQ(picture.rgba, std::vector<uint8_t>(scaled->begin(), scaled->end()));
}

TEST(PageThumbnail, APictureIsDueWhenNoneIsStoredOrAWholeSecondHasPassed) {
  const auto stored = std::chrono::steady_clock::time_point{} + 100s;
  EXPECT_TRUE(thumbnail_due(std::nullopt, stored));
  EXPECT_FALSE(thumbnail_due(stored, stored));
  EXPECT_FALSE(thumbnail_due(stored, stored + 900ms));
  EXPECT_FALSE(thumbnail_due(stored, stored + 999'999'999ns));
  EXPECT_TRUE(thumbnail_due(stored, stored + 1s));
  EXPECT_TRUE(thumbnail_due(stored, stored + 2500ms));
}

}  // namespace
}  // namespace vesk::desktop::browser
