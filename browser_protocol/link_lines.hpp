// Lines of the link, as both ends read them: up to a line feed (a carriage return before it is
// dropped), UTF-8 only.
#pragma once

#include <optional>
#include <string>

#include "pty_daemon/unix_socket.hpp"

namespace vesk::browser_protocol {

// The next line; none at the end of the stream. Throws std::runtime_error when reading fails or
// the line is not UTF-8.
std::optional<std::string> next_link_line(pty_daemon::LineReader& reader);

}  // namespace vesk::browser_protocol
