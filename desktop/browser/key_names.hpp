// Keys an agent names as text ("Enter", "ArrowDown", "F5", "Control+Shift+A"): the virtual-key
// code, the modifier bits of the host's key messages and the character the key types.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::desktop::browser {

struct KeyPress {
  uint32_t code = 0;       // Windows virtual-key code
  uint32_t modifiers = 0;  // shift 2, control 4, alt 8, meta 128, as in the host's key messages
  uint16_t character = 0;  // UTF-16 code unit typed, 0 for none
  bool operator==(const KeyPress&) const = default;
};

// The key the text names, or nothing: modifier words and the key joined by "+" (the parts keep
// their blanks), the key a named key, F1 to F12, or one letter, digit or + , - . / =.
std::optional<KeyPress> key_name_table(std::string_view text);

// What the agent is told when its key text names no key.
std::string unknown_key_text(std::string_view key);
// The failure of a key this program itself names and cannot parse (never expected).
inline constexpr std::string_view kKeyNotKnown = "that key is not known";

}  // namespace vesk::desktop::browser
