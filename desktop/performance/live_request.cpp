#include "desktop/performance/live_request.hpp"

#include <cstdint>

#include "core/text/trim.hpp"

namespace vesk::desktop::performance {
namespace {

bool valid_utf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<uint8_t>(text[i]);
    size_t length = 0;
    uint32_t point = 0;
    if (byte < 0x80) {
      ++i;
      continue;
    } else if ((byte & 0xE0) == 0xC0) {
      length = 2;
      point = byte & 0x1F;
    } else if ((byte & 0xF0) == 0xE0) {
      length = 3;
      point = byte & 0x0F;
    } else if ((byte & 0xF8) == 0xF0) {
      length = 4;
      point = byte & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and points past U+10FFFF are not UTF-8.
    if ((length == 2 && point < 0x80) || (length == 3 && point < 0x800) ||
        (length == 4 && point < 0x10000) || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view name, std::string_view lower_name) {
  if (name.size() != lower_name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (lower(name[i]) != lower_name[i]) return false;
  }
  return true;
}

bool valid_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool valid_value(std::string_view value) {
  for (char c : value) {
    const auto byte = static_cast<uint8_t>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return false;
  }
  return true;
}

}  // namespace

bool equal_in_constant_time(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  uint8_t difference = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<uint8_t>(a[i] ^ b[i]);
  }
  return difference == 0;
}

bool valid_live_request(std::string_view header_block, std::string_view host, std::string_view token) {
  if (!valid_utf8(header_block)) return false;
  size_t end = header_block.find("\r\n");
  if (header_block.substr(0, end) != "GET /v1/live HTTP/1.1") return false;
  bool seen_host = false;
  bool seen_authorization = false;
  while (end != std::string_view::npos) {
    const size_t start = end + 2;
    end = header_block.find("\r\n", start);
    const std::string_view line =
        header_block.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view name = line.substr(0, colon);
    const std::string_view raw_value = line.substr(colon + 1);
    if (!valid_name(name) || !valid_value(raw_value)) return false;
    const std::string_view value = core::text::trim_http_spaces(raw_value);
    if (same_name(name, "host")) {
      if (seen_host || value != host) return false;
      seen_host = true;
    } else if (same_name(name, "authorization")) {
      constexpr std::string_view kScheme = "Bearer ";
      if (seen_authorization || !value.starts_with(kScheme)) return false;
      if (!equal_in_constant_time(value.substr(kScheme.size()), token)) return false;
      seen_authorization = true;
    } else if (same_name(name, "origin") || same_name(name, "content-length") ||
               same_name(name, "transfer-encoding")) {
      return false;
    }
  }
  return seen_host && seen_authorization;
}

}  // namespace vesk::desktop::performance
