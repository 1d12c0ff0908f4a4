// unicode_lower apart from the other text helpers: it alone needs ICU, and the agent tools' light
// modes use those helpers without mapping ICU.
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdint>

#include "core/files/text.hpp"

namespace vesk::core::files {

std::string unicode_lower(std::string_view text) {
  bool ascii = true;
  for (char c : text) {
    if (static_cast<uint8_t>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return ascii_lower(text);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace vesk::core::files
