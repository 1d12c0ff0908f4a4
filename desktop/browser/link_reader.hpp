// The reading side of the host link: one message per line, the first bad line ends the link.
#pragma once

#include <memory>
#include <optional>

#include "browser_protocol/messages.hpp"
#include "desktop/browser/host_link.hpp"
#include "desktop/browser/link_connection.hpp"
#include "pty_daemon/unix_socket.hpp"

namespace vesk::desktop::browser {

// The next message; none at the end of the stream. Throws std::runtime_error for a read failure,
// a line that is not UTF-8, or a line that is not one message ("invalid data").
std::optional<browser_protocol::FromHost> read_message(pty_daemon::LineReader& reader);

// Starts the thread "browser-link": each message to the listener while it exists, then the
// closed flag and the link-closed notice.
void start_link_reader(std::shared_ptr<LinkConnection> connection,
                       std::weak_ptr<LinkListener> listener);

}  // namespace vesk::desktop::browser
