// Terminal output as plain text: what a reader sees of it, without the escape sequences that
// colour and move it.
#pragma once

#include <string>
#include <string_view>

namespace vesk::desktop::terminal {

// Removes CSI sequences (ESC "[" up to the first byte 0x40-0x7E), OSC sequences (ESC "]" up to
// BEL, or up to the next ESC and the character after it), other two-character escapes, and the
// control characters U+0000-U+001F and U+007F-U+009F except tab, line feed and carriage return.
std::string plain_terminal_text(std::string_view text);

}  // namespace vesk::desktop::terminal
