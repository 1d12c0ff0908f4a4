#include "desktop/shell/testing/served.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <chrono>

namespace vesk::desktop::shell::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

http::response<http::string_body> Served::get(const std::string& target, Headers headers,
                                              http::verb method) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.port()));
  http::request<http::empty_body> request(method, target, 11);
  for (auto& [field, value] : headers) request.set(field, value);
  // A server that no longer answers fails the request after a while instead of hanging.
  stream.expires_after(std::chrono::seconds(20));
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  beast::error_code failure;
  http::async_write(stream, request, [&](beast::error_code ec, size_t) {
    if (ec)
      failure = ec;
    else
      http::async_read(stream, buffer, response,
                       [&](beast::error_code read_ec, size_t) { failure = read_ec; });
  });
  io.run();
  if (failure) throw beast::system_error(failure);
  return response;
}

}  // namespace vesk::desktop::shell::testing
