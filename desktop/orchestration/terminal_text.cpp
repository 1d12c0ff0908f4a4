#include "desktop/orchestration/terminal_text.hpp"

#include <vector>

#include "desktop/teams/team_rules.hpp"
#include "desktop/terminal/plain_terminal_text.hpp"

namespace vesk::desktop::orchestration {
namespace {

constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";

// One decoded character and the bytes it took; an ill-formed byte decodes as itself (U+FFFD in
// meaning) and is kept as it was.
struct Decoded {
  char32_t code;
  size_t length;
};

Decoded decode_at(std::string_view text, size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x80) return {byte, 1};
  size_t length = 0;
  char32_t code = 0;
  if ((byte & 0xE0) == 0xC0) {
    length = 2;
    code = byte & 0x1F;
  } else if ((byte & 0xF0) == 0xE0) {
    length = 3;
    code = byte & 0x0F;
  } else if ((byte & 0xF8) == 0xF0) {
    length = 4;
    code = byte & 0x07;
  } else {
    return {0xFFFD, 1};
  }
  if (at + length > text.size()) return {0xFFFD, 1};
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return {0xFFFD, 1};
    code = (code << 6) | (next & 0x3F);
  }
  return {code, length};
}

void remove_all(std::string& text, std::string_view what) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) {
    text.erase(at, what.size());
  }
}

// The byte offsets at which each character of `text` starts.
std::vector<size_t> character_starts(std::string_view text) {
  std::vector<size_t> starts;
  for (size_t at = 0; at < text.size(); at += decode_at(text, at).length) starts.push_back(at);
  return starts;
}

std::string lines_as_lf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

bool is_control_character(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

std::string terminal_safe_text(std::string_view text) {
  std::string lines = lines_as_lf(text);
  remove_all(lines, kPasteEnd);
  remove_all(lines, kPasteStart);
  std::string out;
  out.reserve(lines.size());
  for (size_t at = 0; at < lines.size();) {
    const Decoded d = decode_at(lines, at);
    if (!is_control_character(d.code) || d.code == '\t' || d.code == '\n') {
      out.append(lines, at, d.length);
    }
    at += d.length;
  }
  return out;
}

std::string bracketed_paste(std::string_view text) {
  return std::string(kPasteStart) + terminal_safe_text(text) + std::string(kPasteEnd);
}

std::string strip_terminal_controls(std::string_view text) {
  return terminal::plain_terminal_text(text);
}

std::string last_characters(std::string_view text, size_t limit) {
  const std::vector<size_t> starts = character_starts(text);
  if (starts.size() <= limit) return std::string(text);
  return std::string(text.substr(starts[starts.size() - limit]));
}

std::string first_characters(std::string_view text, size_t limit) {
  const std::vector<size_t> starts = character_starts(text);
  if (starts.size() <= limit) return std::string(text);
  return std::string(text.substr(0, starts[limit]));
}

std::string screen_tail(std::string_view text) {
  return last_characters(text, 8000);
}

std::optional<std::string> clean_question(std::string_view text) {
  std::string trimmed = teams::trim_team_text(text);
  std::string out;
  out.reserve(trimmed.size());
  for (size_t i = 0; i < trimmed.size(); ++i) {
    if (trimmed[i] == '\r' && i + 1 < trimmed.size() && trimmed[i + 1] == '\n') continue;
    out += trimmed[i];
  }
  const size_t count = teams::count_characters(out);
  if (count < 1 || count > 8000) return std::nullopt;
  for (size_t at = 0; at < out.size();) {
    const Decoded d = decode_at(out, at);
    if (is_control_character(d.code) && d.code != '\t' && d.code != '\n') return std::nullopt;
    at += d.length;
  }
  return out;
}

std::optional<std::string> clean_answer_line(std::string_view text) {
  std::string trimmed = teams::trim_team_text(text);
  const size_t count = teams::count_characters(trimmed);
  if (count < 1 || count > 2000) return std::nullopt;
  for (size_t at = 0; at < trimmed.size();) {
    const Decoded d = decode_at(trimmed, at);
    if (is_control_character(d.code)) return std::nullopt;
    at += d.length;
  }
  return trimmed;
}

}  // namespace vesk::desktop::orchestration
