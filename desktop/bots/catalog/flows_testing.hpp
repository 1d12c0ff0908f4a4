// A fake hosted MCP sign-in service on 127.0.0.1 over TLS for the catalog's tests: metadata,
// registration, token and revocation endpoints that answer correctly until a test replaces the
// answer of one path.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/url/url.hpp"
#include "desktop/bots/catalog/catalog_testing.hpp"
#include "desktop/bots/catalog/grants.hpp"
#include "desktop/bots/catalog/providers.hpp"
#include "desktop/bots/catalog/view.hpp"
#include "github/user_tokens.hpp"
#include "testing/fake_broker.hpp"
#include "testing/fake_https_server.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots::test {

// One certificate authority per test binary, trusted through VESK_TEST_CA_FILE before the first
// request reads it.
inline const vesk::testing::TestCertificates& catalog_certificates() {
  static vesk::testing::TempDir dir;
  static vesk::testing::TestCertificates certs = [] {
    auto made = vesk::testing::make_test_certificates(dir.path());
    ::setenv("VESK_TEST_CA_FILE", made.ca_file.c_str(), 1);
    return made;
  }();
  return certs;
}

using vesk::testing::path_of;

class FakeMcpProvider {
 public:
  explicit FakeMcpProvider(CatalogApp app = CatalogApp::Linear)
      : app_(app), server_(catalog_certificates(), [this](const vesk::testing::RecordedRequest& r) {
          return answer(r);
        }) {}

  McpProviderEndpoints endpoints() const {
    const std::string o = server_.origin();
    const bool linear = app_ == CatalogApp::Linear;
    return {o,
            o + "/mcp",
            o + (linear ? "/authorize" : "/oauth/authorize"),
            o + (linear ? "/token" : "/oauth/token"),
            o + (linear ? "/register" : "/oauth/register"),
            linear ? std::optional<std::string>("read") : std::nullopt,
            app_};
  }

  // Replaces the answer of one path (without query).
  void set(const std::string& path, vesk::testing::CannedResponse response) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(response);
  }
  void set_json(const std::string& path, unsigned status, const std::string& body) {
    set(path, {status, {{"Content-Type", "application/json"}}, body});
  }

  std::string resource_metadata() const {
    return R"({"resource":")" + server_.origin() + R"(/mcp","authorization_servers":[")" +
           server_.origin() + R"("],"scopes_supported":["read","write"]})";
  }
  // The authorization server's metadata; `extra` ends the object (",\"k\":v").
  std::string server_metadata(const std::string& revocation = "/revoke", bool iss = true) const {
    const auto e = endpoints();
    std::string out =
        R"({"issuer":")" + e.origin + R"(","authorization_endpoint":")" + e.authorization_endpoint +
        R"(","token_endpoint":")" + e.token_endpoint + R"(","registration_endpoint":")" +
        e.registration_endpoint + R"(","scopes_supported":["read"],)" +
        R"("code_challenge_methods_supported":["plain","S256"],"token_endpoint_auth_methods_supported":["none"],)" +
        R"("grant_types_supported":["authorization_code","refresh_token"],"response_types_supported":["code"])";
    if (iss) out += R"(,"authorization_response_iss_parameter_supported":true)";
    if (!revocation.empty())
      out += R"(,"revocation_endpoint":")" + revocation_address(revocation) + R"(")";
    return out + "}";
  }

  std::vector<vesk::testing::RecordedRequest> requests() const { return server_.requests(); }
  std::vector<vesk::testing::RecordedRequest> requests_to(const std::string& path) const {
    std::vector<vesk::testing::RecordedRequest> out;
    for (auto& r : server_.requests()) {
      if (path_of(r.target) == path) out.push_back(r);
    }
    return out;
  }
  const vesk::testing::FakeHttpsServer& server() const { return server_; }

 private:
  std::string revocation_address(const std::string& path) const {
    return path.starts_with("http") ? path : server_.origin() + path;
  }

  vesk::testing::CannedResponse answer(const vesk::testing::RecordedRequest& r) {
    const std::string path = path_of(r.target);
    {
      std::lock_guard lock(mutex_);
      if (auto found = answers_.find(path); found != answers_.end()) return found->second;
    }
    const auto e = endpoints();
    const auto json = [](std::string body) {
      return vesk::testing::CannedResponse{
          200, {{"Content-Type", "application/json"}}, std::move(body)};
    };
    if (path == "/.well-known/oauth-protected-resource/mcp") return json(resource_metadata());
    if (path == "/.well-known/oauth-authorization-server") return json(server_metadata());
    if (e.registration_endpoint.ends_with(path)) {
      const auto body = core::json::parse(r.body);
      return json(
          R"({"client_id":"client-1","token_endpoint_auth_method":"none","redirect_uris":)" +
          core::json::to_string(*body.get("redirect_uris")) + "}");
    }
    if (e.token_endpoint.ends_with(path)) {
      const std::string n = std::to_string(++tokens_);
      return json(R"({"access_token":"access-)" + n +
                  R"(","token_type":"Bearer","expires_in":3600,"refresh_token":"refresh-)" + n +
                  R"("})");
    }
    if (path == "/revoke") return {200, {}, ""};
    return {404, {}, ""};
  }

  CatalogApp app_;
  std::mutex mutex_;
  std::map<std::string, vesk::testing::CannedResponse> answers_;
  int tokens_ = 0;
  vesk::testing::FakeHttpsServer server_;
};

// One query parameter of an address, decoded.
inline std::string parameter(const std::string& address, const std::string& key) {
  const std::string query = *core::url::parse_url(address)->query;
  for (size_t start = 0; start < query.size();) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(start, end - start);
    if (pair.starts_with(key + "=")) {
      std::string out;
      for (size_t i = key.size() + 1; i < pair.size(); ++i) {
        if (pair[i] == '%') {
          out += static_cast<char>(std::stoi(pair.substr(i + 1, 2), nullptr, 16));
          i += 2;
        } else {
          out += pair[i] == '+' ? ' ' : pair[i];
        }
      }
      return out;
    }
    start = end + 1;
  }
  return "";
}

// What the browser does after the person signs in at the provider: one GET to the callback.
inline std::string come_back(const std::string& authorization_url, const std::string& issuer,
                             const std::string& result) {
  const auto redirect = *core::url::parse_url(parameter(authorization_url, "redirect_uri"));
  const std::string host = "127.0.0.1:" + std::to_string(*redirect.port);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(*redirect.port);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string request =
      "GET /callback?iss=" + vesk::github::form_encode({{"i", issuer}}).substr(2) +
      "&state=" + parameter(authorization_url, "state") + "&" + result +
      " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[2048];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
    answer.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return answer;
}

// The fake broker with this binary's certificate authority.
class FakeBroker : public vesk::testing::FakeBroker {
 public:
  FakeBroker() : vesk::testing::FakeBroker(catalog_certificates()) {}
  // Makes the broker the configured one (VESK_OFFICIAL_GITHUB_BROKER_URL).
  void configure() const { ::setenv("VESK_OFFICIAL_GITHUB_BROKER_URL", address().c_str(), 1); }
};

inline vesk::testing::CannedResponse receipt(bool ok) {
  return {200, {{"Content-Type", "application/json"}}, ok ? R"({"ok":true})" : R"({"ok":false})"};
}

// The bot "ana" with a connections identity, and a broker account of `broker` in the catalog.
struct BrokerGrantedBot {
  explicit BrokerGrantedBot(const FakeBroker& fake) : broker(fake) {
    broker.configure();
    home.add_bot("ana", "Ana");
    owner = *verify_bot_identity(*home.store, "ana", true);
    account =
        home.add_account(CatalogProvider::Github,
                         github::GitHubOfficialSecret{broker.address(), std::string(43, 'A')});
  }
  ~BrokerGrantedBot() { ::unsetenv("VESK_OFFICIAL_GITHUB_BROKER_URL"); }

  // Grants ana the repository 7:42 (replacing an earlier grant of it), with a broker scope of
  // `generation` whose token is 43 's' unless `official` is false.
  void grant(const std::string& label, const std::string& generation, bool can_comment,
             bool official = true) const {
    add_assignment(
        *home.store, owner, account,
        ScopedRepository{7, 42, label,
                         official ? std::optional<OfficialScope>(OfficialScope{
                                        broker.address(), generation, std::string(43, 's')})
                                  : std::nullopt,
                         can_comment, ""});
  }

  const FakeBroker& broker;
  CatalogHome home;
  std::string owner;
  std::string account;
};

}  // namespace vesk::desktop::bots::test
