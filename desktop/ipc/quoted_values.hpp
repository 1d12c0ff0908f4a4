// Refusals quote what they refuse; a value of a megabyte must not come back whole, nor one with
// a line break that fakes a second line. The dispatcher passes every rejection through here: each
// string of the call's arguments (a value or a key, at any depth) with a control character that a
// message quotes, as it is or trimmed, shows there quoted and escaped (json::text::shown_value);
// each long one that a message quotes, as it is, trimmed or in the escaped form of a JSON or a
// decoder text, is cut there to its first 200 characters and "…".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/json/json.hpp"

namespace vesk::desktop::ipc {

inline constexpr size_t kQuotedValueLimit = 200;

// The rejection with the argument values it quotes as they are escaped where they hold a control
// character (a value of control characters alone is left: it would match any line break).
core::json::Value escape_quoted_arguments(core::json::Value rejection,
                                          const core::json::Value& args);

// The rejection with the long argument values it quotes shortened.
core::json::Value shorten_quoted_arguments(core::json::Value rejection,
                                           const core::json::Value& args);

}  // namespace vesk::desktop::ipc
