#include "desktop/browser/key_names.hpp"

#include <string>
#include <vector>

#include "browser_protocol/messages.hpp"
#include "core/files/text.hpp"
#include "core/text/trim.hpp"

namespace vesk::desktop::browser {
namespace {

// The modifier bits of the host's key messages.
constexpr uint32_t kShiftBit = browser_protocol::kShift;
constexpr uint32_t kControlBit = browser_protocol::kControl;
constexpr uint32_t kAltBit = browser_protocol::kAlt;
constexpr uint32_t kMetaBit = browser_protocol::kMeta;

struct Word {
  std::string_view name;
  uint32_t bit;
};
constexpr Word kModifiers[] = {
    {"shift", kShiftBit}, {"ctrl", kControlBit}, {"control", kControlBit},
    {"alt", kAltBit},     {"option", kAltBit},   {"meta", kMetaBit},
    {"cmd", kMetaBit},    {"command", kMetaBit}, {"super", kMetaBit},
};

struct Named {
  std::string_view name;
  uint32_t code;
  uint16_t character;
};
constexpr Named kNamed[] = {
    {"backspace", 8, 8}, {"tab", 9, 9},         {"enter", 13, 13}, {"return", 13, 13},
    {"esc", 27, 0},      {"escape", 27, 0},     {"space", 32, 32}, {" ", 32, 32},
    {"pageup", 33, 0},   {"pagedown", 34, 0},   {"end", 35, 0},    {"home", 36, 0},
    {"left", 37, 0},     {"arrowleft", 37, 0},  {"up", 38, 0},     {"arrowup", 38, 0},
    {"right", 39, 0},    {"arrowright", 39, 0}, {"down", 40, 0},   {"arrowdown", 40, 0},
    {"del", 46, 0},      {"delete", 46, 0},
};

std::optional<uint32_t> function_key(std::string_view lower) {
  if (lower.size() < 2 || lower.front() != 'f') return std::nullopt;
  uint32_t number = 0;
  for (const char c : lower.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<uint32_t>(c - '0');
    if (number > 12) return std::nullopt;
  }
  if (number < 1) return std::nullopt;
  return 111 + number;
}

std::optional<KeyPress> single_character(std::string_view key) {
  if (key.size() != 1) return std::nullopt;
  const char c = key.front();
  const auto typed = static_cast<uint16_t>(static_cast<unsigned char>(c));
  if (c >= 'a' && c <= 'z') return KeyPress{static_cast<uint32_t>(c - 'a' + 'A'), 0, typed};
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
    return KeyPress{static_cast<uint32_t>(c), 0, typed};
  }
  switch (c) {
    case '+':
      return KeyPress{187, 0, typed};
    case ',':
      return KeyPress{188, 0, typed};
    case '-':
      return KeyPress{189, 0, typed};
    case '.':
      return KeyPress{190, 0, typed};
    case '/':
      return KeyPress{191, 0, typed};
    case '=':
      return KeyPress{187, 0, typed};
    default:
      return std::nullopt;
  }
}

std::optional<KeyPress> key_of(std::string_view key) {
  const std::string lower = core::files::unicode_lower(key);
  for (const auto& named : kNamed) {
    if (named.name == lower) return KeyPress{named.code, 0, named.character};
  }
  if (const auto code = function_key(lower)) return KeyPress{*code, 0, 0};
  return single_character(key);
}

}  // namespace

std::optional<KeyPress> key_name_table(std::string_view text) {
  std::vector<std::string_view> parts;
  if (core::text::trim(text) == "+") {
    parts.push_back("+");
  } else {
    for (std::size_t start = 0;;) {
      const std::size_t plus = text.find('+', start);
      parts.push_back(text.substr(start, plus == std::string_view::npos ? plus : plus - start));
      if (plus == std::string_view::npos) break;
      start = plus + 1;
    }
  }
  const std::string_view key = parts.back();
  if (key.empty()) return std::nullopt;
  uint32_t modifiers = 0;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string word = core::files::unicode_lower(parts[i]);
    bool known = false;
    for (const auto& modifier : kModifiers) {
      if (modifier.name == word) {
        modifiers |= modifier.bit;
        known = true;
      }
    }
    if (!known) return std::nullopt;
  }
  auto press = key_of(key);
  if (!press) return std::nullopt;
  press->modifiers = modifiers;
  return press;
}

std::string unknown_key_text(std::string_view key) {
  return std::string(key) +
         " is not a key Vesk knows; try Enter, Tab, Escape, an arrow, Home, End, PageUp, PageDown, "
         "F1-F12, a letter, or Shift/Control/Alt plus one of those";
}

}  // namespace vesk::desktop::browser
