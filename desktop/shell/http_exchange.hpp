// One exchange on an HTTP connection: reading a request within a time limit, writing a response.
// Boost's HTTP reading and writing are instantiated here once, apart from the server's routing.
#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace vesk::desktop::shell {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;

// Reads the next request within `timeout`, however slowly its bytes arrive, and hands it to
// `on_request`; on any failure (the peer gone, too slow, a body over `body_limit`) nothing is
// handed on and the connection drops.
void read_http_request(std::shared_ptr<boost::beast::tcp_stream> stream,
                       std::shared_ptr<boost::beast::flat_buffer> buffer, size_t body_limit,
                       std::chrono::milliseconds timeout,
                       std::function<void(HttpRequest)> on_request);

// Writes `response`; then `next` when the connection stays open, else the sending side shuts.
void write_http_response(std::shared_ptr<boost::beast::tcp_stream> stream, HttpResponse response,
                         std::function<void()> next);

}  // namespace vesk::desktop::shell
