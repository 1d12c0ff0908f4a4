// The tail of a background command's output as a bot reads it.
#pragma once

#include <string>
#include <string_view>

namespace vesk::core::text {

inline constexpr std::size_t kTailLines = 30;
inline constexpr std::size_t kTailCharacters = 4000;

// The last 30 lines that are not blank (each without its trailing whitespace), joined by line
// feeds, then at most the last 4000 characters of that.
std::string output_tail(std::string_view output);

}  // namespace vesk::core::text
