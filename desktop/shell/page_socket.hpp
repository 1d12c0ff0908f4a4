// One page's WebSocket on the loopback server: frames written from any thread go out through the
// server's one I/O thread. Reading pauses while the socket has its limit of calls in flight,
// answers and events that pile up past their bound close it, and channel output waits for room
// instead. The WebSocket itself stays in the page socket's own units (page_socket_session.hpp).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "desktop/shell/bridge.hpp"
#include "desktop/shell/server_limits.hpp"

namespace vesk::desktop::shell {

class PageSocket;

// Takes over the connection of an upgrade request that passed the access checks: answers the
// handshake (naming `protocol` when the page offered it), then attaches the socket to `bridge` as
// a page of `window`. Called on the I/O thread that serves `socket`.
std::shared_ptr<PageSocket> open_page_socket(boost::asio::ip::tcp::socket socket, std::string window,
                                             Bridge& bridge, const ServerLimits& limits,
                                             boost::beast::http::request<boost::beast::http::string_body> request,
                                             std::optional<std::string_view> protocol);

// Drops the page's connection at once, on the I/O thread; senders waiting for room return.
void close_page_socket(PageSocket& page);

}  // namespace vesk::desktop::shell
