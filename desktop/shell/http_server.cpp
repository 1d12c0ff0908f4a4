#include "desktop/shell/http_server.hpp"

#include <pthread.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "core/net/connection_slots.hpp"
#include "core/net/tcp_socket_table.hpp"
#include "desktop/shell/access.hpp"
#include "desktop/shell/error.hpp"
#include "desktop/shell/http_exchange.hpp"
#include "desktop/shell/page_socket.hpp"

namespace vesk::desktop::shell {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr size_t kRequestBodyLimit = 64 * 1024;

std::optional<std::string_view> header(const http::request<http::string_body>& request, http::field field) {
  auto it = request.find(field);
  if (it == request.end()) return std::nullopt;
  return std::string_view(it->value().data(), it->value().size());
}

// Every value of a header that may repeat, as one comma-separated list.
std::string header_list(const http::request<http::string_body>& request, http::field field) {
  std::string list;
  for (auto [it, end] = request.equal_range(field); it != end; ++it) {
    if (!list.empty()) list += ", ";
    list.append(it->value().data(), it->value().size());
  }
  return list;
}

// The value of one query parameter, percent-decoded; none when absent.
std::optional<std::string> query_parameter(std::string_view target, std::string_view name) {
  size_t question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view part = query.substr(0, amp);
    size_t eq = part.find('=');
    if (part.substr(0, eq) == name) {
      return eq == std::string_view::npos ? std::string() : percent_decode(part.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

std::string_view path_of(std::string_view target) {
  return target.substr(0, std::min(target.find('?'), target.find('#')));
}

}  // namespace

std::string content_security_policy(uint16_t port) {
  const std::string p = std::to_string(port);
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
         "font-src 'self'; connect-src 'self' ws://127.0.0.1:" + p + " ws://localhost:" + p +
         "; object-src 'none'; base-uri 'none'; frame-ancestors 'none'";
}

struct HttpServer::Impl : std::enable_shared_from_this<HttpServer::Impl> {
  Impl(const AssetTable& assets_, Bridge& bridge_, std::string token, ServerLimits limits_)
      : assets(assets_), bridge(bridge_), limits(limits_), acceptor(io), accept_retry(io), policy(0, "") {
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen();
    port = acceptor.local_endpoint().port();
    policy = AccessPolicy(port, std::move(token));
    csp = content_security_policy(port);
  }

  // One HTTP connection, holding its slot while it is open and not yet a page's socket.
  struct HttpConnection {
    HttpConnection(core::net::ConnectionSlots::Slot taken, tcp::socket socket) : slot(std::move(taken)), stream(std::move(socket)) {}
    core::net::ConnectionSlots::Slot slot;
    beast::tcp_stream stream;
  };

  void accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
      if (ec) {
        // Out of descriptors or buffers: try again once connections have had time to end.
        if (!accept_failing) std::fprintf(stderr, "vesk: accepting a connection failed: %s\n", ec.message().c_str());
        accept_failing = true;
        accept_retry.expires_after(limits.accept_retry);
        accept_retry.async_wait([this](beast::error_code wait_ec) {
          if (!wait_ec) accept();
        });
        return;
      }
      accept_failing = false;
      {
        // Small frames (a key's echo, an answer) go out at once, not after the peer acknowledged
        // the previous ones.
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
      }
      // The peer's owner is asked of the kernel before anything is read, so that connections of
      // another local user take only their own slots.
      auto slot = slots.take(core::net::peer_is_this_user(socket.native_handle()));
      if (!slot) {
        beast::error_code ignored;
        socket.close(ignored);
      } else {
        auto connection = std::make_shared<HttpConnection>(std::move(slot), std::move(socket));
        read_request(std::shared_ptr<beast::tcp_stream>(connection, &connection->stream), std::make_shared<beast::flat_buffer>());
      }
      accept();
    });
  }

  // Reads the next request within the request timeout, however slowly its bytes arrive.
  void read_request(std::shared_ptr<beast::tcp_stream> stream, std::shared_ptr<beast::flat_buffer> buffer) {
    read_http_request(stream, buffer, kRequestBodyLimit, limits.request_timeout,
                      [this, stream, buffer](HttpRequest request) { handle(stream, buffer, std::move(request)); });
  }

  void handle(std::shared_ptr<beast::tcp_stream> stream, std::shared_ptr<beast::flat_buffer> buffer,
              http::request<http::string_body> request) {
    const std::string target(request.target());
    const bool upgrade = websocket::is_upgrade(request);
    const std::string protocols = upgrade ? header_list(request, http::field::sec_websocket_protocol) : std::string();
    RequestHeaders headers{header(request, http::field::host).value_or(""), header(request, http::field::origin),
                           header(request, http::field::authorization),
                           protocols.empty() ? std::nullopt : std::optional<std::string_view>(protocols)};
    const bool read = request.method() == http::verb::get || request.method() == http::verb::head;
    Verdict verdict = policy.check(headers, upgrade ? Resource::Socket : read ? Resource::PageAsset : Resource::Other);
    if (verdict != Verdict::Allow) {
      auto response = base_response(static_cast<http::status>(status_of(verdict)), request);
      response.set(http::field::content_type, "text/plain; charset=utf-8");
      response.body() = verdict == Verdict::MissingToken ? "This address needs the token of the running Vesk.\n"
                        : verdict == Verdict::ForeignHost ? "Misdirected request.\n"
                                                          : "Forbidden origin.\n";
      response.prepare_payload();
      return send(stream, buffer, std::move(response));
    }
    if (upgrade) {
      if (path_of(target) != "/ipc") {
        return send(stream, buffer, plain(http::status::not_found, request, "Not found.\n"));
      }
      std::string window = query_parameter(target, "window").value_or("main");
      if (window.empty()) window = "main";
      stream->expires_never();
      const std::optional<std::string_view> protocol = answered_protocol(headers);
      remember(open_page_socket(shared_from_this(), stream->release_socket(), std::move(window), bridge, limits, std::move(request), protocol));
      return;
    }
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
      return send(stream, buffer, plain(http::status::method_not_allowed, request, "Method not allowed.\n"));
    }
    try {
      ServedAsset asset = assets.serve(path_of(target));
      auto response = base_response(http::status::ok, request);
      response.set(http::field::content_type, asset.content_type);
      response.set(http::field::cache_control, asset.key == "/index.html" ? "no-store" : "max-age=31536000, immutable");
      response.body() = std::move(asset.bytes);
      response.prepare_payload();
      return send(stream, buffer, std::move(response));
    } catch (const ShellError& error) {
      std::fprintf(stderr, "vesk: %s\n", error.what());
      return send(stream, buffer, plain(http::status::not_found, request, "Not found.\n"));
    }
  }

  http::response<http::string_body> base_response(http::status status, const http::request<http::string_body>& request) {
    http::response<http::string_body> response(status, request.version());
    response.set(http::field::server, "vesk");
    response.set("Content-Security-Policy", csp);
    response.keep_alive(request.keep_alive());
    return response;
  }

  http::response<http::string_body> plain(http::status status, const http::request<http::string_body>& request, std::string body) {
    auto response = base_response(status, request);
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.body() = std::move(body);
    response.prepare_payload();
    return response;
  }

  void send(std::shared_ptr<beast::tcp_stream> stream, std::shared_ptr<beast::flat_buffer> buffer,
            http::response<http::string_body> response) {
    write_http_response(stream, std::move(response), [this, stream, buffer] { read_request(stream, buffer); });
  }

  void remember(const std::shared_ptr<PageSocket>& page) {
    std::lock_guard lock(pages_mutex);
    std::erase_if(pages, [](const std::weak_ptr<PageSocket>& weak) { return weak.expired(); });
    pages.push_back(page);
  }

  const AssetTable& assets;
  Bridge& bridge;
  const ServerLimits limits;
  core::net::ConnectionSlots slots{limits.http_connections, limits.other_user_connections};
  bool accept_failing = false;
  asio::io_context io;
  tcp::acceptor acceptor;
  asio::steady_timer accept_retry;
  AccessPolicy policy;
  std::string csp;
  uint16_t port = 0;
  std::thread thread;
  std::mutex pages_mutex;
  std::vector<std::weak_ptr<PageSocket>> pages;
};

HttpServer::HttpServer(const AssetTable& assets, Bridge& bridge, std::string token, ServerLimits limits)
    : impl_(std::make_shared<Impl>(assets, bridge, std::move(token), limits)) {}

HttpServer::~HttpServer() { stop(); }

uint16_t HttpServer::port() const { return impl_->port; }
std::string HttpServer::address() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }
const std::string& HttpServer::token() const { return impl_->policy.token(); }

void HttpServer::start() {
  impl_->accept();
  impl_->thread = std::thread([impl = impl_.get()] {
    pthread_setname_np(pthread_self(), "vesk-http");
    impl->io.run();
  });
}

void HttpServer::stop() {
  if (!impl_->thread.joinable()) return;
  // Closing on the I/O thread itself lets every socket drop what it holds before the loop ends.
  asio::post(impl_->io, [impl = impl_.get()] {
    beast::error_code ignored;
    impl->acceptor.close(ignored);
    impl->accept_retry.cancel();
    std::lock_guard lock(impl->pages_mutex);
    for (auto& weak : impl->pages) {
      if (auto page = weak.lock()) close_page_socket(*page);
    }
    impl->io.stop();
  });
  impl_->thread.join();
  // Runs what the closing made ready (each socket's aborted reads and writes), so that no handler
  // keeps a socket, and through it the server, alive.
  impl_->io.restart();
  impl_->io.poll();
}

}  // namespace vesk::desktop::shell
