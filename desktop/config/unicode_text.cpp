#include "desktop/config/unicode_text.hpp"

#include <cstdint>

namespace vesk::desktop::config {
namespace {

// The length a sequence with this lead byte needs, and the range its second byte must lie in
// (which rules out overlong forms, surrogates and values above U+10FFFF); 0 for no lead byte.
size_t sequence_length(uint8_t b0, uint8_t& lo, uint8_t& hi) {
  lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) return 2;
  if (b0 == 0xE0) return lo = 0xA0, 3;
  if (b0 == 0xED) return hi = 0x9F, 3;
  if (b0 >= 0xE1 && b0 <= 0xEF) return 3;
  if (b0 == 0xF0) return lo = 0x90, 4;
  if (b0 == 0xF4) return hi = 0x8F, 4;
  if (b0 >= 0xF1 && b0 <= 0xF3) return 4;
  return 0;
}

// The number of bytes at `i` that form a valid sequence, or that one U+FFFD replaces when
// `valid` comes back false (the longest prefix that could still have been completed).
size_t scan(std::string_view s, size_t i, bool& valid, char32_t& out) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t b0 = byte(i);
  valid = true;
  if (b0 < 0x80) return out = b0, 1;
  uint8_t lo = 0, hi = 0;
  const size_t len = sequence_length(b0, lo, hi);
  valid = false;
  if (len == 0 || i + 1 >= s.size() || byte(i + 1) < lo || byte(i + 1) > hi) return 1;
  out = b0 & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  size_t k = i + 1;
  for (; k < i + len; ++k) {
    if (k >= s.size() || (byte(k) & 0xC0) != 0x80) return k - i;
    out = (out << 6) | (byte(k) & 0x3F);
  }
  valid = true;
  return len;
}

// Decodes one scalar value at `i`; returns its length, or 0 for an invalid sequence.
size_t decode(std::string_view s, size_t i, char32_t& out) {
  bool valid = false;
  const size_t n = scan(s, i, valid, out);
  return valid ? n : 0;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_control(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  char32_t c = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t n = decode(text, i, c);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  char32_t c = 0;
  for (size_t i = 0; i < bytes.size();) {
    const size_t n = decode(bytes, i, c);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      bool valid = false;
      out.append("\xEF\xBF\xBD");
      i += scan(bytes, i, valid, c);
    }
  }
  return out;
}

size_t scalar_count(std::string_view text) {
  size_t count = 0;
  for (char ch : text) {
    if ((static_cast<uint8_t>(ch) & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::string_view trim_unicode(std::string_view text) {
  char32_t c = 0;
  size_t begin = 0;
  while (begin < text.size()) {
    const size_t n = decode(text, begin, c);
    if (n == 0 || !is_white_space(c)) break;
    begin += n;
  }
  size_t end = text.size();
  while (end > begin) {
    size_t start = end - 1;
    while (start > begin && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    const size_t n = decode(text, start, c);
    if (n != end - start || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

bool has_control_character(std::string_view text, std::u32string_view allowed) {
  char32_t c = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t n = decode(text, i, c);
    if (n == 0) {
      ++i;
      continue;
    }
    if (is_control(c) && allowed.find(c) == std::u32string_view::npos) return true;
    i += n;
  }
  return false;
}

}  // namespace vesk::desktop::config
