#include "desktop/terminal/plain_terminal_text.hpp"

#include "core/text/utf8.hpp"

namespace vesk::desktop::terminal {

std::string plain_terminal_text(std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    const std::optional<char32_t> c = core::text::next_code_point(text, pos);
    if (c == U'\x1b') {
      if (pos >= text.size()) break;
      const char kind = text[pos++];
      if (kind == '[') {
        while (pos < text.size()) {
          const auto b = static_cast<unsigned char>(text[pos++]);
          if (b >= 0x40 && b <= 0x7E) break;
        }
      } else if (kind == ']') {
        while (pos < text.size()) {
          const char b = text[pos++];
          if (b == '\x07') break;
          if (b == '\x1b') {
            if (pos < text.size()) core::text::next_code_point(text, pos);
            break;
          }
        }
      } else {
        // ESC and one character: step over the rest of that character.
        pos = start + 1;
        core::text::next_code_point(text, pos);
      }
      continue;
    }
    if (c && core::text::is_control(*c) && *c != U'\t' && *c != U'\n' && *c != U'\r') continue;
    plain.append(text.substr(start, pos - start));
  }
  return plain;
}

}  // namespace vesk::desktop::terminal
