#include "core/json/uuid.hpp"

#include <sys/random.h>

#include <stdexcept>

namespace vesk::core::json {
namespace {

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool Uuid::parse(std::string_view text, Uuid& out, std::string& failure) {
  std::string_view s = text;
  // The "urn:uuid:" prefix is read in any letter case.
  if (s.size() >= 9) {
    constexpr std::string_view kUrn = "urn:uuid:";
    bool urn = true;
    for (size_t i = 0; i < kUrn.size(); ++i) {
      const char c = s[i] >= 'A' && s[i] <= 'Z' ? static_cast<char>(s[i] - 'A' + 'a') : s[i];
      urn = urn && c == kUrn[i];
    }
    if (urn) s.remove_prefix(kUrn.size());
  }
  if (s.size() >= 2 && s.front() == '{' && s.back() == '}') s = s.substr(1, s.size() - 2);
  bool hyphenated = s.size() == 36;
  if (!hyphenated && s.size() != 32) {
    failure = "invalid length: expected length 32 for simple format or 36 for hyphenated, found " +
              std::to_string(text.size());
    return false;
  }
  size_t b = 0;
  for (size_t i = 0; i < s.size();) {
    if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
      if (s[i] != '-') {
        failure = "invalid group separator at position " + std::to_string(i + 1);
        return false;
      }
      ++i;
      continue;
    }
    int hi = hex(s[i]);
    int lo = i + 1 < s.size() ? hex(s[i + 1]) : -1;
    if (hi < 0 || lo < 0) {
      size_t bad = hi < 0 ? i : i + 1;
      failure = "invalid character: expected a hexadecimal digit, found `" + std::string(1, s[bad]) +
                "` at position " + std::to_string(bad + 1);
      return false;
    }
    out.bytes[b++] = static_cast<uint8_t>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

Uuid Uuid::v4() {
  Uuid u;
  size_t got = 0;
  while (got < u.bytes.size()) {
    ssize_t n = getrandom(u.bytes.data() + got, u.bytes.size() - got, 0);
    if (n < 0) throw std::runtime_error("The system gave no random bytes for a new identifier.");
    got += static_cast<size_t>(n);
  }
  u.bytes[6] = static_cast<uint8_t>((u.bytes[6] & 0x0F) | 0x40);
  u.bytes[8] = static_cast<uint8_t>((u.bytes[8] & 0x3F) | 0x80);
  return u;
}

std::string Uuid::to_string() const {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  s.reserve(36);
  for (size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
    s.push_back(kHex[bytes[i] >> 4]);
    s.push_back(kHex[bytes[i] & 0xF]);
  }
  return s;
}

bool Uuid::is_nil() const {
  for (uint8_t b : bytes) {
    if (b) return false;
  }
  return true;
}

}  // namespace vesk::core::json
