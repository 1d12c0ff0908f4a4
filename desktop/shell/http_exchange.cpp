#include "desktop/shell/http_exchange.hpp"

#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

namespace vesk::desktop::shell {

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;

void read_http_request(std::shared_ptr<beast::tcp_stream> stream,
                       std::shared_ptr<beast::flat_buffer> buffer, size_t body_limit,
                       std::chrono::milliseconds timeout,
                       std::function<void(HttpRequest)> on_request) {
  auto parser = std::make_shared<http::request_parser<http::string_body>>();
  parser->body_limit(body_limit);
  stream->expires_after(timeout);
  http::async_read(
      *stream, *buffer, *parser,
      [stream, buffer, parser, on_request = std::move(on_request)](beast::error_code ec, size_t) {
        if (ec) return;
        on_request(parser->release());
      });
}

void write_http_response(std::shared_ptr<beast::tcp_stream> stream, HttpResponse response,
                         std::function<void()> next) {
  auto message = std::make_shared<HttpResponse>(std::move(response));
  http::async_write(*stream, *message,
                    [stream, message, next = std::move(next)](beast::error_code ec, size_t) {
                      if (ec || !message->keep_alive()) {
                        beast::error_code ignored;
                        stream->socket().shutdown(tcp::socket::shutdown_send, ignored);
                        return;
                      }
                      next();
                    });
}

}  // namespace vesk::desktop::shell
