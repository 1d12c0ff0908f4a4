#include "core/json/text.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/json/printable.hpp"
#include "core/text/utf8.hpp"

namespace vesk::core::json::text {
namespace {

// Shortest round-trip digits of a finite, non-zero magnitude: digits without a point, and the
// decimal exponent of the first digit (value = 0.d1d2... * 10^point).
template <class F>
void shortest_digits(F v, std::string& digits, int& point) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
  size_t e = s.find('e');
  std::string_view mant = s.substr(0, e);
  int exp = std::atoi(std::string(s.substr(e + 1)).c_str());
  digits.clear();
  for (char c : mant) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  point = exp + 1;
}

}  // namespace

// Whether `s` is well-formed UTF-8.
bool valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    // ASCII thirty-two bytes at a time, then eight.
    while (end - p >= 32) {
      uint64_t words[4];
      std::memcpy(words, p, 32);
      if ((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ULL) break;
      p += 32;
    }
    while (end - p >= 8) {
      uint64_t chunk;
      std::memcpy(&chunk, p, 8);
      const uint64_t high = chunk & 0x8080808080808080ULL;
      if (high != 0) {
        // Straight to the first byte above ASCII.
        const int bits = std::endian::native == std::endian::little ? std::countr_zero(high)
                                                                    : std::countl_zero(high);
        p += bits / 8;
        break;
      }
      p += 8;
    }
    if (p == end) break;
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int n;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
      if (cp < 2) return false;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (end - p <= n) return false;
    for (int i = 1; i <= n; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return false;
    if (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) return false;
    p += n + 1;
  }
  return true;
}

namespace {

// Magnitudes of at least 10^lowest and below 10^highest are written without an exponent part:
// lowest -5 and highest 16 for doubles, -6 and 13 for 32-bit floats, whose shortest digits are fewer.
template <class F>
void append_shortest(std::string& out, F v, int lowest, int highest) {
  if (v == 0) {
    out += std::signbit(v) ? "-0.0" : "0.0";
    return;
  }
  if (v < 0) {
    out.push_back('-');
    v = -v;
  }
  std::string digits;
  int kk;
  shortest_digits(v, digits, kk);
  int length = static_cast<int>(digits.size());
  int k = kk - length;  // value = digits * 10^k
  if (0 <= k && kk <= highest) {
    out += digits;
    out.append(static_cast<size_t>(k), '0');
    out += ".0";
  } else if (0 < kk && kk <= highest) {
    out.append(digits, 0, static_cast<size_t>(kk));
    out.push_back('.');
    out.append(digits, static_cast<size_t>(kk), std::string::npos);
  } else if (lowest < kk && kk <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-kk), '0');
    out += digits;
  } else if (length == 1) {
    out += digits;
    out.push_back('e');
    out += std::to_string(kk - 1);
  } else {
    out.push_back(digits[0]);
    out.push_back('.');
    out.append(digits, 1, std::string::npos);
    out.push_back('e');
    out += std::to_string(kk - 1);
  }
}

}  // namespace

void append_float(std::string& out, double v) { append_shortest(out, v, -5, 16); }
void append_float32(std::string& out, float v) { append_shortest(out, v, -6, 13); }

std::string display_float(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  std::string out;
  if (std::signbit(v)) {
    out.push_back('-');
    v = -v;
  }
  if (v == 0) return out + "0.0";
  std::string digits;
  int point;
  shortest_digits(v, digits, point);
  int length = static_cast<int>(digits.size());
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (point >= length) {
    out += digits;
    out.append(static_cast<size_t>(point - length), '0');
    out += ".0";
  } else {
    out.append(digits, 0, static_cast<size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<size_t>(point), std::string::npos);
  }
  return out;
}

std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  size_t i = 0;
  while (i < s.size()) {
    const size_t at = i;
    const std::optional<char32_t> c = core::text::next_code_point(s, i);
    if (!c) {
      // A byte that is not UTF-8 text stays as it is.
      out.push_back(s[at]);
      continue;
    }
    switch (*c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (is_printable(*c)) {
          out.append(s, at, i - at);
        } else {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(*c));
          out += buf;
        }
    }
  }
  out += "\"";
  return out;
}

std::string shown_value(std::string_view s) {
  return core::text::has_control_character(s) ? debug_quoted(s) : std::string(s);
}

std::string unexpected_unsigned(uint64_t v) { return "integer `" + std::to_string(v) + "`"; }
std::string unexpected_signed(int64_t v) { return "integer `" + std::to_string(v) + "`"; }

std::string invalid_type(std::string_view found, std::string_view expected) {
  std::string s = "invalid type: ";
  s += found;
  s += ", expected ";
  s += expected;
  return s;
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  std::string s = "invalid value: ";
  s += found;
  s += ", expected ";
  s += expected;
  return s;
}

std::string invalid_length(size_t n, std::string_view expected) {
  std::string s = "invalid length " + std::to_string(n) + ", expected ";
  s += expected;
  return s;
}

std::string one_of(std::span<const std::string_view> names) {
  std::string s;
  auto tick = [&](std::string_view n) {
    s.push_back('`');
    s += n;
    s.push_back('`');
  };
  if (names.size() == 1) {
    tick(names[0]);
  } else if (names.size() == 2) {
    tick(names[0]);
    s += " or ";
    tick(names[1]);
  } else {
    s += "one of ";
    for (size_t i = 0; i < names.size(); ++i) {
      if (i) s += ", ";
      tick(names[i]);
    }
  }
  return s;
}

std::string missing_field(std::string_view key) {
  return "missing field `" + std::string(key) + "`";
}

std::string duplicate_field(std::string_view key) {
  return "duplicate field `" + std::string(key) + "`";
}

std::string unknown_field(std::string_view key, std::span<const std::string_view> names) {
  std::string s = "unknown field `" + std::string(key) + "`, ";
  if (names.empty()) return s + "there are no fields";
  return s + "expected " + one_of(names);
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  std::string s = "unknown variant `" + std::string(name) + "`, ";
  if (names.empty()) return s + "there are no variants";
  return s + "expected " + one_of(names);
}

}  // namespace vesk::core::json::text
