// Which characters print: the debug form of a text escapes the others.
#pragma once

namespace vesk::core::json::text {

// Whether a code point prints as itself: false for the Other categories (controls, format
// characters such as U+200B and U+200E, surrogates, private use, unassigned) and the Separator
// categories (line and paragraph separators, and every space but U+0020).
bool is_printable(char32_t c);

}  // namespace vesk::core::json::text
