// Text that goes into, or comes out of, a terminal: the cleaning of everything the orchestration
// types, the bracketed-paste form, the screen without its control sequences, and the checks of
// the texts members send each other.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::desktop::orchestration {

// CR LF and lone CR become LF, the paste markers ESC[200~ and ESC[201~ go, and every control
// character but tab and LF is dropped (C0, DEL and C1).
std::string terminal_safe_text(std::string_view text);
// ESC[200~, the terminal-safe text, ESC[201~.
std::string bracketed_paste(std::string_view text);
// The screen without CSI and OSC sequences, other escapes and control characters; tab, LF and CR
// stay.
std::string strip_terminal_controls(std::string_view text);

// The last `limit` characters (Unicode scalar values) of `text`, or all of it.
std::string last_characters(std::string_view text, size_t limit);
// The first `limit` characters of `text`, or all of it.
std::string first_characters(std::string_view text, size_t limit);
// At most the last 8000 characters of a screen.
std::string screen_tail(std::string_view text);

// A question between members: trimmed, CR LF made LF, 1 to 8000 characters with no control
// character but tab and LF. None when it breaks the rule.
std::optional<std::string> clean_question(std::string_view text);
// A one-line answer typed into a worker: trimmed, 1 to 2000 characters, no control character.
std::optional<std::string> clean_answer_line(std::string_view text);

// Whether a character is a C0 control, DEL or a C1 control.
bool is_control_character(char32_t c);

}  // namespace vesk::desktop::orchestration
