#include "desktop/browser/overlay_renderer.hpp"

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "core/text/utf8.hpp"
#include "desktop/browser/agent_icons.hpp"

namespace vesk::desktop::browser {
namespace {

struct Colour {
  double red, green, blue;
};
constexpr Colour kAccent{0.958, 0.592, 0.323};
constexpr Colour kInk{0.1, 0.07, 0.04};
constexpr Colour kOutline{0.05, 0.05, 0.08};
constexpr Colour kBadge{0.09, 0.09, 0.11};
constexpr Colour kWhite{1, 1, 1};

constexpr double kQuarterCircle = 0.5522847498;
constexpr double kLabelPixels = 12;
constexpr size_t kLabelMaxCharacters = 38;

constexpr std::array<const char*, 5> kFontFiles{
    "/usr/share/fonts/TTF/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/liberation/LiberationSans-Bold.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf",
};

bool unit_range(double value) {
  return value >= 0 && value <= 1;
}

// Sets the source colour at alpha x opacity (clamped); false when the colour or alpha cannot be
// drawn, and the shape is then skipped.
bool set_colour(cairo_t* cr, Colour colour, double alpha, double opacity) {
  const double a = alpha * opacity;
  if (std::isnan(a) || !unit_range(colour.red) || !unit_range(colour.green) ||
      !unit_range(colour.blue)) {
    return false;
  }
  cairo_set_source_rgba(cr, colour.red, colour.green, colour.blue, std::clamp(a, 0.0, 1.0));
  return true;
}

void stroke(cairo_t* cr, Colour colour, double alpha, double opacity, double width,
            cairo_line_cap_t cap = CAIRO_LINE_CAP_BUTT) {
  if (set_colour(cr, colour, alpha, opacity)) {
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, cap);
    cairo_stroke_preserve(cr);
  }
}

void fill(cairo_t* cr, Colour colour, double alpha, double opacity) {
  if (set_colour(cr, colour, alpha, opacity)) cairo_fill_preserve(cr);
}

// A full circle as four quarter-circle cubics, the way every circle here is drawn.
void circle_path(cairo_t* cr, double cx, double cy, double r) {
  const double k = r * kQuarterCircle;
  cairo_new_path(cr);
  cairo_move_to(cr, cx + r, cy);
  cairo_curve_to(cr, cx + r, cy + k, cx + k, cy + r, cx, cy + r);
  cairo_curve_to(cr, cx - k, cy + r, cx - r, cy + k, cx - r, cy);
  cairo_curve_to(cr, cx - r, cy - k, cx - k, cy - r, cx, cy - r);
  cairo_curve_to(cr, cx + k, cy - r, cx + r, cy - k, cx + r, cy);
  cairo_close_path(cr);
}

void icon_path(cairo_t* cr, const IconPath& path, double k, double ox, double oy) {
  cairo_new_path(cr);
  for (const PathCommand& command : path.commands) {
    const PathPoint* p = command.points;
    switch (command.kind) {
      case PathCommand::MoveTo:
        cairo_move_to(cr, ox + p[0].x * k, oy + p[0].y * k);
        break;
      case PathCommand::LineTo:
        cairo_line_to(cr, ox + p[0].x * k, oy + p[0].y * k);
        break;
      case PathCommand::CubicTo:
        cairo_curve_to(cr, ox + p[0].x * k, oy + p[0].y * k, ox + p[1].x * k, oy + p[1].y * k,
                       ox + p[2].x * k, oy + p[2].y * k);
        break;
      case PathCommand::Close:
        cairo_close_path(cr);
        break;
    }
  }
}

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  size_t pos = 0;
  while (pos < text.size()) out.push_back(core::text::next_code_point(text, pos).value_or(0xFFFD));
  return out;
}

// Blends glyph coverage into the premultiplied pixels as the ink colour: each channel moves
// towards ink x 255 by coverage x opacity.
void draw_label_glyphs(uint8_t* data, int stride, int width, int height, const OverlayFont& font,
                       const std::vector<char32_t>& text, double pen_x, int baseline, double pixels,
                       double opacity) {
  // Byte order of cairo's native-endian ARGB32 words on this little-endian platform.
  constexpr std::array<double, 4> ink{kInk.blue, kInk.green, kInk.red, 1.0};
  for (char32_t c : text) {
    const OverlayFont::Glyph glyph = font.glyph(c, pixels);
    const int x0 = static_cast<int>(std::trunc(pen_x)) + glyph.left;
    const int y0 = baseline - glyph.top;
    for (int row = 0; row < glyph.rows; ++row) {
      const int y = y0 + row;
      if (y < 0 || y >= height) continue;
      for (int column = 0; column < glyph.width; ++column) {
        const int x = x0 + column;
        if (x < 0 || x >= width) continue;
        const double u =
            glyph.coverage[static_cast<size_t>(row * glyph.width + column)] / 255.0 * opacity;
        if (!(u > 0)) continue;
        uint8_t* pixel = data + static_cast<ptrdiff_t>(y) * stride + x * 4;
        for (size_t channel = 0; channel < 4; ++channel) {
          const double value = pixel[channel] * (1 - u) + u * ink[channel] * 255;
          pixel[channel] = static_cast<uint8_t>(std::clamp(std::round(value), 0.0, 255.0));
        }
      }
    }
    pen_x += glyph.advance;
  }
}

}  // namespace

struct OverlayFont::Face {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ~Face() {
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

OverlayFont::OverlayFont(std::unique_ptr<Face> face) : face_(std::move(face)) {}
OverlayFont::~OverlayFont() = default;

std::unique_ptr<OverlayFont> OverlayFont::open(const std::string& path) {
  auto face = std::make_unique<Face>();
  if (FT_Init_FreeType(&face->library) != 0) return nullptr;
  if (FT_New_Face(face->library, path.c_str(), 0, &face->face) != 0) {
    face->face = nullptr;
    return nullptr;
  }
  if (FT_Set_Pixel_Sizes(face->face, 0, 40) != 0) return nullptr;
  return std::unique_ptr<OverlayFont>(new OverlayFont(std::move(face)));
}

OverlayFont::Glyph OverlayFont::glyph(char32_t c, double pixels) const {
  std::lock_guard lock(mutex_);
  FT_Face face = face_->face;
  Glyph out;
  const auto size = static_cast<FT_F26Dot6>(std::lround(pixels * 64));
  if (FT_Set_Char_Size(face, 0, std::max<FT_F26Dot6>(size, 1), 72, 72) != 0) return out;
  const FT_UInt index = FT_Get_Char_Index(face, c);
  if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) return out;
  out.advance = face->glyph->advance.x / 64.0;
  if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return out;
  const FT_Bitmap& bitmap = face->glyph->bitmap;
  if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return out;
  out.left = face->glyph->bitmap_left;
  out.top = face->glyph->bitmap_top;
  out.width = static_cast<int>(bitmap.width);
  out.rows = static_cast<int>(bitmap.rows);
  out.coverage.resize(static_cast<size_t>(out.width) * out.rows);
  for (int row = 0; row < out.rows; ++row) {
    const unsigned char* line = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
    std::copy(line, line + out.width, out.coverage.begin() + row * out.width);
  }
  return out;
}

const OverlayFont* overlay_font() {
  static const std::unique_ptr<OverlayFont> font = [] {
    for (const char* path : kFontFiles) {
      if (auto opened = OverlayFont::open(path)) return opened;
    }
    return std::unique_ptr<OverlayFont>();
  }();
  return font.get();
}

double overlay_clock() {
  static const PointerInstant start = PointerClock::now();
  return std::chrono::duration<double>(PointerClock::now() - start).count();
}

std::string overlay_label_text(std::string_view label) {
  size_t pos = 0, characters = 0, cut = 0;
  while (pos < label.size()) {
    core::text::next_code_point(label, pos);
    ++characters;
    if (characters == kLabelMaxCharacters - 1) cut = pos;
  }
  if (characters <= kLabelMaxCharacters) return std::string(label);
  return std::string(label.substr(0, cut)) + "\xE2\x80\xA6";
}

std::optional<OverlayPixels> render_agent_overlay(const PointerSample& sample, double width,
                                                  double height, double scale, double clock,
                                                  const OverlayFont* font) {
  if (!std::isfinite(width * scale) || !std::isfinite(height * scale) || !(scale > 0)) {
    return std::nullopt;
  }
  const double physical_width = std::max(1.0, std::round(width * scale));
  const double physical_height = std::max(1.0, std::round(height * scale));
  if (physical_width > 4294967295.0 || physical_height > 4294967295.0) return std::nullopt;
  cairo_surface_t* surface = cairo_image_surface_create(
      CAIRO_FORMAT_ARGB32, static_cast<int>(std::min(physical_width, 2147483647.0)),
      static_cast<int>(std::min(physical_height, 2147483647.0)));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return std::nullopt;
  }
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(cr, 4);
  const double opacity = sample.opacity;

  // The frame around the whole view.
  cairo_rectangle(cr, 1.5, 1.5, width - 3, height - 3);
  stroke(cr, kAccent, 0.9, opacity, 3);
  cairo_new_path(cr);

  std::optional<std::vector<char32_t>> label_glyphs;
  double label_pen = 0, label_baseline = 0;
  if (sample.position) {
    const double x = sample.position->x, y = sample.position->y;
    if (sample.ripple) {
      const double p = *sample.ripple;
      circle_path(cr, x, y, 6 + 22 * p);
      stroke(cr, kAccent, 0.55 * (1 - p), opacity, 2.5);
    }

    double badge_x, badge_y, anchor_x, anchor_y;
    cairo_new_path(cr);
    if (sample.typing) {
      cairo_move_to(cr, x - 5.2, y - 13);
      cairo_line_to(cr, x + 5.2, y - 13);
      cairo_move_to(cr, x, y - 13);
      cairo_line_to(cr, x, y + 13);
      cairo_move_to(cr, x - 5.2, y + 13);
      cairo_line_to(cr, x + 5.2, y + 13);
      stroke(cr, kWhite, 1, opacity, 4.2, CAIRO_LINE_CAP_ROUND);
      stroke(cr, kOutline, 1, opacity, 1.8, CAIRO_LINE_CAP_ROUND);
      badge_x = x + 14.2, badge_y = y + 13, anchor_x = x + 14.2, anchor_y = y;
    } else {
      cairo_move_to(cr, x, y);
      cairo_line_to(cr, x, y + 22.1);
      cairo_line_to(cr, x + 5.85, y + 16.9);
      cairo_line_to(cr, x + 9.75, y + 26);
      cairo_line_to(cr, x + 13, y + 24.7);
      cairo_line_to(cr, x + 9.1, y + 15.6);
      cairo_line_to(cr, x + 16.25, y + 15.6);
      cairo_close_path(cr);
      fill(cr, kWhite, 1, opacity);
      stroke(cr, kOutline, 1, opacity, 1.8);
      badge_x = x + 17.75, badge_y = y + 24, anchor_x = x + 17.75, anchor_y = y + 18.2;
    }
    cairo_new_path(cr);

    if (const AgentIcon* icon = agent_icon(sample.agent)) {
      circle_path(cr, badge_x, badge_y, 9);
      fill(cr, kBadge, 0.95, opacity);
      stroke(cr, kWhite, 0.45, opacity, 1);
      const double k = 12 / std::max(icon->width, icon->height);
      const double ox = badge_x - icon->width * k / 2, oy = badge_y - icon->height * k / 2;
      for (const IconPath& path : icon->paths) {
        icon_path(cr, path, k, ox, oy);
        fill(cr,
             {((path.fill >> 16) & 0xff) / 255.0, ((path.fill >> 8) & 0xff) / 255.0,
              (path.fill & 0xff) / 255.0},
             1, opacity);
      }
      cairo_new_path(cr);
      anchor_x = badge_x + 9, anchor_y = badge_y;
    }

    const double lx = anchor_x + 6;
    const double top = std::clamp(anchor_y - 11, 4.0, std::max(height - 26, 4.0));
    if (sample.waiting) {
      const double cx = width < lx + 22 ? x - 30 + 11 : lx + 11;
      const double cy = top + 11;
      circle_path(cr, cx, cy, 11);
      fill(cr, kAccent, 1, opacity);
      cairo_new_path(cr);
      // 270 degrees from the spinner's angle as three quarter-circle cubics of radius 5.
      const double r = 5, k = r * kQuarterCircle;
      double angle = clock * 2 * std::numbers::pi * 1.1;
      cairo_move_to(cr, cx + r * std::cos(angle), cy + r * std::sin(angle));
      for (int quarter = 0; quarter < 3; ++quarter) {
        const double next = angle + std::numbers::pi / 2;
        const double c0 = std::cos(angle), s0 = std::sin(angle);
        const double c1 = std::cos(next), s1 = std::sin(next);
        cairo_curve_to(cr, cx + r * c0 - k * s0, cy + r * s0 + k * c0, cx + r * c1 + k * s1,
                       cy + r * s1 - k * c1, cx + r * c1, cy + r * s1);
        angle = next;
      }
      stroke(cr, kInk, 1, opacity, 2.4, CAIRO_LINE_CAP_ROUND);
      cairo_new_path(cr);
    } else if (font != nullptr && !sample.label.empty()) {
      std::vector<char32_t> text = code_points(overlay_label_text(sample.label));
      double advance = 0;
      for (char32_t c : text) advance += font->glyph(c, kLabelPixels * scale).advance;
      const double w = advance / scale + 16;
      const double bx = width < lx + w ? x - 8 - w : lx;
      const double r = 6, k = 3.3137085, h = 22;
      cairo_move_to(cr, bx + r, top);
      cairo_line_to(cr, bx + w - r, top);
      cairo_curve_to(cr, bx + w - r + k, top, bx + w, top + r - k, bx + w, top + r);
      cairo_line_to(cr, bx + w, top + h - r);
      cairo_curve_to(cr, bx + w, top + h - r + k, bx + w - r + k, top + h, bx + w - r, top + h);
      cairo_line_to(cr, bx + r, top + h);
      cairo_curve_to(cr, bx + r - k, top + h, bx, top + h - r + k, bx, top + h - r);
      cairo_line_to(cr, bx, top + r);
      cairo_curve_to(cr, bx, top + r - k, bx + r - k, top, bx + r, top);
      cairo_close_path(cr);
      fill(cr, kAccent, 1, opacity);
      cairo_new_path(cr);
      label_glyphs = std::move(text);
      label_pen = (bx + 8) * scale;
      label_baseline = std::trunc((top + 15) * scale);
    }
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);

  const int pixel_width = cairo_image_surface_get_width(surface);
  const int pixel_height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  if (label_glyphs && unit_range(opacity)) {
    draw_label_glyphs(data, stride, pixel_width, pixel_height, *font, *label_glyphs, label_pen,
                      static_cast<int>(label_baseline), kLabelPixels * scale, opacity);
  }
  OverlayPixels out{static_cast<uint32_t>(pixel_width), static_cast<uint32_t>(pixel_height), {}};
  out.data.resize(static_cast<size_t>(pixel_width) * pixel_height * 4);
  for (int row = 0; row < pixel_height; ++row) {
    std::copy(data + static_cast<ptrdiff_t>(row) * stride,
              data + static_cast<ptrdiff_t>(row) * stride + pixel_width * 4,
              out.data.begin() + static_cast<ptrdiff_t>(row) * pixel_width * 4);
  }
  cairo_surface_destroy(surface);
  return out;
}

}  // namespace vesk::desktop::browser
