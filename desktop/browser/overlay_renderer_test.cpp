#include "desktop/browser/overlay_renderer.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/image/rgba_png.hpp"

namespace vesk::desktop::browser {
namespace {

// Goldens live in testdata/overlay as RGBA PNGs of the premultiplied bytes; VESK_UPDATE_GOLDENS=1
// writes them anew. Rasterisers may differ in a last bit between machines: 2 per channel is
// allowed.
const std::filesystem::path kGoldens = std::filesystem::path(VESK_SOURCE_DIR) / "testdata/overlay";
constexpr int kTolerance = 2;

// The font of fonts-dejavu-core, a build dependency.
const OverlayFont* dejavu() {
  static const std::unique_ptr<OverlayFont> font =
      OverlayFont::open("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
  return font.get();
}

std::string to_rgba(const OverlayPixels& pixels) {
  std::string rgba(pixels.data.size(), '\0');
  for (size_t i = 0; i < pixels.data.size(); i += 4) {
    rgba[i] = static_cast<char>(pixels.data[i + 2]);
    rgba[i + 1] = static_cast<char>(pixels.data[i + 1]);
    rgba[i + 2] = static_cast<char>(pixels.data[i]);
    rgba[i + 3] = static_cast<char>(pixels.data[i + 3]);
  }
  return rgba;
}

void expect_golden(const std::string& name, const OverlayPixels& pixels) {
  const std::filesystem::path path = kGoldens / (name + ".png");
  const std::string rgba = to_rgba(pixels);
  if (std::getenv("VESK_UPDATE_GOLDENS") != nullptr) {
    std::ofstream(path, std::ios::binary) << *core::image::encode_rgba_png(
        pixels.width, pixels.height, rgba, core::image::PngCompression::Best);
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in.good()) << path;
  std::stringstream file;
  file << in.rdbuf();
  const std::string png = file.str();
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_memory(&image, png.data(), png.size()), 0);
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> golden(PNG_IMAGE_SIZE(image));
  ASSERT_NE(png_image_finish_read(&image, nullptr, golden.data(), 0, nullptr), 0);
  ASSERT_EQ(image.width, pixels.width) << name;
  ASSERT_EQ(image.height, pixels.height) << name;
  size_t differing = 0;
  for (size_t i = 0; i < golden.size(); ++i) {
    if (std::abs(int{golden[i]} - static_cast<uint8_t>(rgba[i])) > kTolerance) ++differing;
  }
  EXPECT_EQ(differing, 0u) << name << ": bytes differ from " << path;
}

// The premultiplied red, green, blue, alpha at a device-independent point.
std::array<int, 4> pixel_at(const OverlayPixels& pixels, double x, double y, double scale = 1) {
  const size_t at =
      (static_cast<size_t>(y * scale) * pixels.width + static_cast<size_t>(x * scale)) * 4;
  return {pixels.data[at + 2], pixels.data[at + 1], pixels.data[at], pixels.data[at + 3]};
}
const std::array<int, 4> kTransparent{0, 0, 0, 0};
const std::array<int, 4> kOpaqueAccent{245, 151, 82, 255};

PointerSample at(double x, double y, std::string agent, std::string label) {
  PointerSample sample;
  sample.position = PointerPoint{x, y};
  sample.agent = std::move(agent);
  sample.label = std::move(label);
  return sample;
}

TEST(OverlayRenderer, Goldens) {
  ASSERT_NE(dejavu(), nullptr);
  expect_golden("frame_only", *render_agent_overlay(PointerSample{}, 120, 80, 1, 0, dejavu()));

  PointerSample clicking = at(40, 30, "claude", "Clicking \"Sign in\"");
  clicking.ripple = 0.5;
  expect_golden("arrow_badge_label", *render_agent_overlay(clicking, 240, 110, 1, 0, dejavu()));

  PointerSample typing = at(30, 40, "codex", "Typing into the search box");
  typing.typing = true;
  expect_golden("text_cursor_scale2", *render_agent_overlay(typing, 320, 90, 2, 0, dejavu()));

  PointerSample waiting = at(140, 40, "opencode", "Waiting");
  waiting.waiting = true;
  expect_golden("spinner_right_edge", *render_agent_overlay(waiting, 160, 100, 1, 0.25, dejavu()));

  PointerSample long_label = at(10, 0, "omp", std::string(39, 'W'));
  long_label.opacity = 0.6;
  expect_golden("omp_cut_label_top", *render_agent_overlay(long_label, 700, 40, 1, 0, dejavu()));
}

TEST(OverlayRenderer, LabelsPlaceAndCut) {
  ASSERT_NE(dejavu(), nullptr);
  EXPECT_EQ(overlay_label_text(std::string(38, 'a')), std::string(38, 'a'));
  EXPECT_EQ(overlay_label_text(std::string(39, 'a')), std::string(37, 'a') + "\xE2\x80\xA6");
  std::string accents;
  for (int i = 0; i < 39; ++i) accents += "\xC3\xA9";
  EXPECT_EQ(overlay_label_text(accents), accents.substr(0, 37 * 2) + "\xE2\x80\xA6");

  // omp has no icon: no badge, and the bubble starts 6 px right of the arrow's anchor.
  const OverlayPixels omp =
      *render_agent_overlay(at(50, 50, "omp", "Reading"), 300, 150, 1, 0, dejavu());
  EXPECT_EQ(pixel_at(omp, 50 + 17.75, 50 + 24), kTransparent);
  EXPECT_EQ(pixel_at(omp, 50 + 17.75 + 6 + 1, 50 + 18.2 - 11 + 11), kOpaqueAccent);
  EXPECT_EQ(pixel_at(omp, 50 + 17.75 + 4, 50 + 18.2), kTransparent);

  // Near the right edge the bubble goes to the left of the pointer; near the top it stays at 4.
  const OverlayPixels right =
      *render_agent_overlay(at(280, 0, "omp", "Reading"), 300, 150, 1, 0, dejavu());
  EXPECT_EQ(pixel_at(right, 280 - 10, 4 + 11), kOpaqueAccent);
  EXPECT_EQ(pixel_at(right, 280 - 10, 3), kTransparent);
  EXPECT_EQ(pixel_at(right, 280 + 17.75 + 6 + 1, 4 + 11)[3], 0);

  // In a view lower than 30 pixels the label's top is 4 too.
  const OverlayPixels low =
      *render_agent_overlay(at(20, 10, "omp", "Reading"), 300, 20, 1, 0, dejavu());
  EXPECT_EQ(pixel_at(low, 20 + 17.75 + 6 + 10, 5), kOpaqueAccent);

  // The spinner badge moves left at the right edge as well.
  PointerSample waiting = at(280, 40, "omp", "Reading");
  waiting.waiting = true;
  const OverlayPixels spinner = *render_agent_overlay(waiting, 300, 150, 1, 0, dejavu());
  EXPECT_EQ(pixel_at(spinner, 280 - 30 + 11 + 0.5, 40 + 18.2 - 11 + 11 + 0.5 - 8), kOpaqueAccent);
}

TEST(OverlayRenderer, WithoutAFontOrAPositionLessIsDrawn) {
  const PointerSample sample = at(50, 50, "omp", "Reading");
  const OverlayPixels no_font = *render_agent_overlay(sample, 300, 150, 1, 0, nullptr);
  EXPECT_EQ(pixel_at(no_font, 50 + 17.75 + 6 + 1, 50 + 18.2), kTransparent);
  EXPECT_EQ(pixel_at(no_font, 52, 60)[3], 255);  // the arrow is still there
  EXPECT_EQ(pixel_at(no_font, 1, 1)[3], 230);    // and the frame, at alpha 0.9

  const OverlayPixels frame = *render_agent_overlay(PointerSample{}, 300, 150, 1, 0, nullptr);
  EXPECT_EQ(pixel_at(frame, 52, 60), kTransparent);

  PointerSample invisible = sample;
  invisible.opacity = std::nan("");
  EXPECT_EQ(pixel_at(*render_agent_overlay(invisible, 300, 150, 1, 0, dejavu()), 1, 1),
            kTransparent);
}

TEST(OverlayRenderer, SizesRoundAndImpossibleOnesGiveNothing) {
  const OverlayPixels rounded =
      *render_agent_overlay(PointerSample{}, 100.4, 50.6, 1.5, 0, nullptr);
  EXPECT_EQ(rounded.width, 151u);
  EXPECT_EQ(rounded.height, 76u);
  EXPECT_EQ(rounded.data.size(), 151u * 76 * 4);
  const OverlayPixels tiny = *render_agent_overlay(PointerSample{}, 0, 0, 1, 0, nullptr);
  EXPECT_EQ(tiny.width, 1u);
  EXPECT_EQ(tiny.height, 1u);
  EXPECT_FALSE(render_agent_overlay(PointerSample{}, 1e10, 10, 1, 0, nullptr).has_value());
  EXPECT_FALSE(render_agent_overlay(PointerSample{}, 10, std::nan(""), 1, 0, nullptr).has_value());
}

TEST(OverlayRenderer, TheProgramFontIsFound) {
  EXPECT_NE(overlay_font(), nullptr);
}

}  // namespace
}  // namespace vesk::desktop::browser
