#include "core/text/utf8.hpp"

namespace vesk::core::text {

std::optional<char32_t> next_code_point(std::string_view bytes, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t length;
  char32_t value;
  char32_t minimum;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    ++pos;
    return std::nullopt;
  }
  if (pos + length > bytes.size()) {
    ++pos;
    return std::nullopt;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(pos + i);
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return std::nullopt;
    }
    value = (value << 6) | (next & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++pos;
    return std::nullopt;
  }
  pos += length;
  return value;
}

bool is_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_control(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

bool is_bidi_embedding_or_isolate(char32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool is_bidi_control(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || is_bidi_embedding_or_isolate(c);
}

bool has_control_character(std::string_view text, std::u32string_view allowed) {
  for (std::size_t pos = 0; pos < text.size();) {
    const auto c = next_code_point(text, pos);
    if (c && is_control(*c) && allowed.find(*c) == std::u32string_view::npos) return true;
  }
  return false;
}

bool is_hidden_name_character(char32_t c) {
  return is_control(c) || c == 0x2028 || c == 0x2029 || is_bidi_control(c);
}

bool has_hidden_name_character(std::string_view name) {
  for (std::size_t pos = 0; pos < name.size();) {
    const auto c = next_code_point(name, pos);
    if (c && is_hidden_name_character(*c)) return true;
  }
  return false;
}

HiddenCharacter hidden_address_character(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const auto c = next_code_point(text, pos);
    if (!c) return HiddenCharacter::NotText;
    if (is_bidi_control(*c)) return HiddenCharacter::Bidirectional;
    if (*c == 0x2028 || *c == 0x2029) return HiddenCharacter::Separator;
    if (is_control(*c)) return HiddenCharacter::Control;
  }
  return HiddenCharacter::None;
}

std::string cut_chars(std::string_view text, std::size_t max_chars) {
  std::size_t pos = 0;
  for (std::size_t count = 0; pos < text.size(); ++count) {
    if (count == max_chars) return std::string(text.substr(0, pos)) + "\u2026";
    next_code_point(text, pos);
  }
  return std::string(text);
}

}  // namespace vesk::core::text
