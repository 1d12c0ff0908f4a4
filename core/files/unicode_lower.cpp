// unicode_lower and unicode_upper_first apart from the other text helpers: they alone need ICU,
// and the agent tools' light modes use those helpers without mapping ICU.
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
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

std::string unicode_upper_first(std::string_view text) {
  if (text.empty()) return {};
  int32_t end = 0;
  UChar32 first = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), end,
          static_cast<int32_t>(std::min<size_t>(text.size(), 4)), first);
  if (first < 0) return std::string(text);
  icu::UnicodeString u(first);
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  out.append(text.substr(static_cast<size_t>(end)));
  return out;
}

}  // namespace vesk::core::files
