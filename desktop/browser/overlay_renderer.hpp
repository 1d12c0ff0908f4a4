// Drawing the agent overlay of a page view: the frame that says an agent is in control, the pointer
// (arrow or text cursor) with its click ripple, the agent's icon badge, and a label bubble or a
// page-load spinner. Drawn with cairo at the view's full physical size; label glyphs come from
// FreeType and are blended in by hand so the text colour is exact.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/browser/agent_pointer_overlay.hpp"

namespace vesk::desktop::browser {

// The label font: one FreeType face, used from one thread at a time.
class OverlayFont {
 public:
  // The first face of the file; none when it cannot be read as a font.
  static std::unique_ptr<OverlayFont> open(const std::string& path);
  ~OverlayFont();
  OverlayFont(const OverlayFont&) = delete;
  OverlayFont& operator=(const OverlayFont&) = delete;

  struct Glyph {
    double advance = 0;  // pixels
    int left = 0;        // from the pen to the bitmap's first column
    int top = 0;         // from the baseline up to the bitmap's first row
    int width = 0, rows = 0;
    std::vector<uint8_t> coverage;  // width x rows, 0 to 255
  };
  // The glyph of a character at `pixels` pixels; a character the font lacks draws glyph 0.
  Glyph glyph(char32_t c, double pixels) const;

 private:
  struct Face;
  explicit OverlayFont(std::unique_ptr<Face> face);
  std::unique_ptr<Face> face_;
  mutable std::mutex mutex_;
};

// The program's label font: the first of the usual bold sans files that opens, looked for once;
// null when there is none (labels are then left out).
const OverlayFont* overlay_font();

// Seconds since the first call, the spinner's clock.
double overlay_clock();

// The overlay's pixels: cairo's ARGB32 layout (premultiplied, one native-endian 32-bit word per
// pixel, so blue, green, red, alpha bytes on this platform), rows of width x 4 bytes.
struct OverlayPixels {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> data;
};

// The label as shown: more than 38 characters become the first 37 and "…".
std::string overlay_label_text(std::string_view label);

// The overlay for a view of width x height device-independent pixels at `scale` physical pixels
// each: round(width x scale) x round(height x scale) pixels, at least 1 each way. None when such
// a picture cannot be made.
std::optional<OverlayPixels> render_agent_overlay(const PointerSample& sample, double width,
                                                  double height, double scale, double clock,
                                                  const OverlayFont* font);

}  // namespace vesk::desktop::browser
