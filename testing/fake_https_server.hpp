// A fake HTTPS service on 127.0.0.1 for the connector's tests: a certificate authority and a
// server certificate made with the openssl tool at test time, and a server that answers each
// request with what the test's handler returns and records every request it read.
//
//   vesk::testing::TestCertificates certs = vesk::testing::make_test_certificates(dir.path());
//   vesk::testing::FakeHttpsServer server(certs, [](const RecordedRequest& r) {
//     return CannedResponse{200, {}, "{}"};
//   });
//   client with base server.base() + "/" and extra CA file certs.ca_file ...
//
// One connection is served at a time and closed after its answer. An answer with `pieces` sends
// its head at once and then each piece after its delay, ending the body by closing.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vesk::testing {

struct TestCertificates {
  std::filesystem::path ca_file;    // the authority's certificate (PEM), for the client's trust
  std::filesystem::path cert_file;  // the server's certificate for 127.0.0.1 and localhost
  std::filesystem::path key_file;   // the server's private key
};

// Makes a fresh authority and a server certificate signed by it in `folder`. Throws
// std::runtime_error when the openssl tool fails.
TestCertificates make_test_certificates(const std::filesystem::path& folder);

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as sent
  HeaderList headers;  // in the order sent, names as sent
  std::string body;
  // The value of the first header of that name (any letter case), or "" when absent.
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
};

struct CannedResponse {
  unsigned status = 200;
  HeaderList headers;
  std::string body;
  bool drop = false;  // close the connection after reading the request, answering nothing
  // Sent after `body`, each after its delay; a peer that hangs up during a delay ends the answer.
  std::vector<std::pair<std::chrono::milliseconds, std::string>> pieces;
};

class FakeHttpsServer {
 public:
  using Handler = std::function<CannedResponse(const RecordedRequest&)>;

  FakeHttpsServer(const TestCertificates& certificates, Handler handler);
  ~FakeHttpsServer();
  FakeHttpsServer(const FakeHttpsServer&) = delete;
  FakeHttpsServer& operator=(const FakeHttpsServer&) = delete;

  uint16_t port() const { return port_; }
  // "https://127.0.0.1:PORT", no trailing slash.
  std::string origin() const;
  std::vector<RecordedRequest> requests() const;
  size_t request_count() const;
  // Streamed answers whose peer hung up before their last piece.
  size_t hung_up_streams() const { return hung_up_.load(); }

 private:
  void serve();

  struct Impl;
  Impl* impl_;
  Handler handler_;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<size_t> hung_up_{0};
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  std::thread thread_;
};

}  // namespace vesk::testing
