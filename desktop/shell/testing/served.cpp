#include "desktop/shell/testing/served.hpp"

#include <sys/socket.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vesk::desktop::shell::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Blocking calls: the asynchronous forms with their timers cost this unit most of its compile time.
http::response<http::string_body> Served::get(const std::string& target, Headers headers,
                                              http::verb method) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.port()));
  http::request<http::empty_body> request(method, target, 11);
  for (auto& [field, value] : headers) request.set(field, value);
  // A server that no longer answers fails the request after a while instead of hanging: the
  // connection is shut down under the waiting call.
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::thread deadline([&] {
    std::unique_lock lock(mutex);
    if (!finished.wait_for(lock, std::chrono::seconds(20), [&] { return done; })) {
      ::shutdown(socket.native_handle(), SHUT_RDWR);
    }
  });
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  beast::error_code failure;
  http::write(socket, request, failure);
  if (!failure) http::read(socket, buffer, response, failure);
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  finished.notify_one();
  deadline.join();
  if (failure) throw beast::system_error(failure);
  return response;
}

}  // namespace vesk::desktop::shell::testing
