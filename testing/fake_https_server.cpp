#include "testing/fake_https_server.hpp"

#include <poll.h>
#include <strings.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <stdexcept>

#include "core/git/child_process.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::testing {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// Waits `delay` on the socket; false when the peer sent something or hung up meanwhile.
bool peer_stays(int fd, std::chrono::milliseconds delay, const std::atomic<bool>& stopping) {
  const auto until = std::chrono::steady_clock::now() + delay;
  while (!stopping) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return true;
    pollfd watch{fd, POLLIN, 0};
    const int ready = ::poll(&watch, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
    if (ready > 0) return false;
  }
  return false;
}

// Runs the openssl tool with `args` in `folder`; throws with its error output on failure.
void run_openssl(const std::filesystem::path& folder, std::vector<std::string> args) {
  core::git::ChildCommand child{"openssl", std::move(args), folder};
  auto outcome = core::git::run_child(child, std::chrono::seconds(60));
  if (outcome.exit_code != 0) throw std::runtime_error("openssl failed: " + outcome.err);
}

}  // namespace

TestCertificates make_test_certificates(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  const std::vector<std::string> ec_key = {"-newkey", "ec", "-pkeyopt",
                                           "ec_paramgen_curve:prime256v1", "-nodes"};
  std::vector<std::string> ca = {"req", "-x509"};
  ca.insert(ca.end(), ec_key.begin(), ec_key.end());
  ca.insert(ca.end(), {"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj",
                       "/CN=Vesk Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                       "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
  run_openssl(folder, ca);
  std::vector<std::string> csr = {"req"};
  csr.insert(csr.end(), ec_key.begin(), ec_key.end());
  csr.insert(csr.end(), {"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"});
  run_openssl(folder, csr);
  write_file(folder / "server.ext",
             "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
             "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n");
  run_openssl(folder,
              {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
               "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext"});
  return {folder / "ca.pem", folder / "server.pem", folder / "server.key"};
}

std::string RecordedRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (k.size() == name.size() && strncasecmp(k.data(), name.data(), k.size()) == 0) return v;
  }
  return "";
}

bool RecordedRequest::has_header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (k.size() == name.size() && strncasecmp(k.data(), name.data(), k.size()) == 0) return true;
  }
  return false;
}

struct FakeHttpsServer::Impl {
  asio::io_context io;
  asio::ssl::context tls{asio::ssl::context::tls_server};
  tcp::acceptor acceptor{io};
};

FakeHttpsServer::FakeHttpsServer(const TestCertificates& certificates, Handler handler)
    : impl_(new Impl), handler_(std::move(handler)) {
  impl_->tls.use_certificate_chain_file(certificates.cert_file.string());
  impl_->tls.use_private_key_file(certificates.key_file.string(), asio::ssl::context::pem);
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  port_ = impl_->acceptor.local_endpoint().port();
  thread_ = std::thread([this] { serve(); });
}

FakeHttpsServer::~FakeHttpsServer() {
  stopping_ = true;
  // Wakes the blocking accept with a connection of our own.
  try {
    asio::io_context io;
    tcp::socket wake(io);
    wake.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
  } catch (const std::exception&) {
  }
  thread_.join();
  delete impl_;
}

std::string FakeHttpsServer::origin() const {
  return "https://127.0.0.1:" + std::to_string(port_);
}

std::vector<RecordedRequest> FakeHttpsServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

size_t FakeHttpsServer::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

// Serves one connection at a time until the server is stopped.
void FakeHttpsServer::serve() {
  while (!stopping_) {
    tcp::socket socket(impl_->io);
    boost::system::error_code ec;
    impl_->acceptor.accept(socket, ec);
    if (ec || stopping_) continue;
    asio::ssl::stream<tcp::socket> stream(std::move(socket), impl_->tls);
    stream.handshake(asio::ssl::stream_base::server, ec);
    if (ec) continue;
    boost::beast::flat_buffer buffer;
    http::request_parser<http::string_body> parser;
    parser.body_limit(16 * 1024 * 1024);
    http::read(stream, buffer, parser, ec);
    if (ec) continue;
    const auto& req = parser.get();
    RecordedRequest recorded;
    recorded.method = std::string(req.method_string());
    recorded.target = std::string(req.target());
    for (const auto& field : req) {
      recorded.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    recorded.body = req.body();
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(recorded);
    }
    CannedResponse canned = handler_(recorded);
    if (canned.drop) {
      stream.next_layer().close(ec);
      continue;
    }
    if (!canned.pieces.empty()) {
      std::string head = "HTTP/1.1 " + std::to_string(canned.status) + " Answer\r\n";
      for (const auto& [k, v] : canned.headers) head += k + ": " + v + "\r\n";
      head += "Connection: close\r\n\r\n" + canned.body;
      asio::write(stream, asio::buffer(head), ec);
      for (const auto& [delay, piece] : canned.pieces) {
        if (ec) break;
        if (!peer_stays(stream.next_layer().native_handle(), delay, stopping_)) {
          if (!stopping_) ++hung_up_;
          ec = asio::error::connection_aborted;
          break;
        }
        asio::write(stream, asio::buffer(piece), ec);
      }
      if (!ec) stream.shutdown(ec);
      stream.next_layer().close(ec);
      continue;
    }
    http::response<http::string_body> res;
    res.result(canned.status);
    res.version(11);
    for (const auto& [k, v] : canned.headers) res.insert(k, v);
    res.body() = std::move(canned.body);
    res.keep_alive(false);
    res.prepare_payload();
    http::write(stream, res, ec);
    stream.shutdown(ec);
  }
}

}  // namespace vesk::testing
