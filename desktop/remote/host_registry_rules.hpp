// The checks a host's fields pass before anything is written.
#pragma once

#include <string_view>

namespace vesk::desktop::remote {

// Not blank after trimming, at most 80 characters (counted untrimmed), no control character, line
// or paragraph separator or bidirectional control (core::text::has_hidden_name_character).
bool is_valid_host_label(std::string_view label);

// An absolute Linux path of at most 4096 bytes: starts with one "/", holds no control character
// and no ".." component, where both "/" and "\" separate components.
bool is_valid_server_directory(std::string_view directory);

}  // namespace vesk::desktop::remote
