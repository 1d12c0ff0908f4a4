#include "desktop/persistence/folder_name.hpp"

#include <cstdint>

namespace vesk::desktop::persistence {
namespace {

// The code point encoded at the start of `text` (valid UTF-8) and its length in bytes.
char32_t decode_at(std::string_view text, size_t at, size_t& length) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(text[at + i]); };
  uint8_t lead = byte(0);
  if (lead < 0x80) {
    length = 1;
    return lead;
  }
  length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (at + length > text.size()) {
    length = 1;
    return 0xFFFD;
  }
  char32_t cp = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) cp = (cp << 6) | (byte(i) & 0x3F);
  return cp;
}

// The White_Space property of Unicode.
bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

bool is_continuation(char c) {
  return (static_cast<uint8_t>(c) & 0xC0) == 0x80;
}

}  // namespace

InvalidFolderName::InvalidFolderName(Kind kind)
    : std::runtime_error(kind == Kind::Empty
                             ? "the folder name is empty"
                             : "the folder name is longer than " +
                                   std::to_string(kMaxFolderNameChars) + " characters"),
      kind_(kind) {}

std::string validate_folder_name(std::string_view name) {
  size_t begin = 0;
  while (begin < name.size()) {
    size_t length = 0;
    if (!is_white_space(decode_at(name, begin, length))) break;
    begin += length;
  }
  size_t end = name.size();
  while (end > begin) {
    size_t start = end - 1;
    while (start > begin && is_continuation(name[start])) --start;
    size_t length = 0;
    if (!is_white_space(decode_at(name, start, length))) break;
    end = start;
  }
  std::string_view trimmed = name.substr(begin, end - begin);
  if (trimmed.empty()) throw InvalidFolderName(InvalidFolderName::Kind::Empty);
  size_t chars = 0;
  for (char c : trimmed) chars += is_continuation(c) ? 0 : 1;
  if (chars > kMaxFolderNameChars) throw InvalidFolderName(InvalidFolderName::Kind::TooLong);
  return std::string(trimmed);
}

}  // namespace vesk::desktop::persistence
