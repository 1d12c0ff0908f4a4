#include "core/text/trim.hpp"

#include "core/text/utf8.hpp"

namespace vesk::core::text {

std::string_view trim_start(std::string_view text) {
  std::size_t start = 0;
  for (std::size_t pos = 0; pos < text.size(); start = pos) {
    const auto c = next_code_point(text, pos);
    if (!c || !is_whitespace(*c)) break;
  }
  return text.substr(start);
}

std::string_view trim_end(std::string_view text) {
  while (!text.empty()) {
    // Step back to the first byte of the last character (at most three continuation bytes).
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    std::size_t pos = start;
    const auto c = next_code_point(text, pos);
    if (!c || pos != text.size() || !is_whitespace(*c)) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

std::string_view trim(std::string_view text) {
  return trim_end(trim_start(text));
}

std::string_view trim_http_spaces(std::string_view text) {
  const size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

}  // namespace vesk::core::text
