#include "desktop/bots/connections/relay_client.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop/bots/connections/connection_testing.hpp"
#include "testing/loopback_listener.hpp"
#include "testing/thrown.hpp"

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;
using testing::failure_text;

constexpr std::string_view kOriginRule =
    "Enter an HTTPS relay origin, or an HTTP loopback address for local testing.";

TEST(RelayOriginTest, OriginsAreNormalisedOrRefused) {
  struct Row {
    std::string text;
    std::string answer;  // the origin, or the refusal
  };
  for (const Row& row : std::vector<Row>{
           {"  https://Relay.Example.com/  ", "https://relay.example.com"},
           {"https://relay.example.com:443", "https://relay.example.com"},
           {"https://relay.example.com:8443/", "https://relay.example.com:8443"},
           {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
           {"http://[::1]:9/", "http://[::1]:9"},
           {"https://relay.example.com/hooks", std::string(kOriginRule)},
           {"https://relay.example.com/?a=1", std::string(kOriginRule)},
           {"https://relay.example.com/#top", std::string(kOriginRule)},
           {"https://user:pw@relay.example.com", std::string(kOriginRule)},
           {"http://localhost:8080", std::string(kOriginRule)},
           {"http://relay.example.com", std::string(kOriginRule)},
           {"ftp://relay.example.com", std::string(kOriginRule)},
           {"relay.example.com", "Invalid relay address."},
           {"", "Invalid relay address."},
       }) {
    SCOPED_TRACE(row.text);
    std::string answer;
    try {
      answer = check_relay_origin(row.text);
    } catch (const ConnectionError& e) {
      answer = e.what();
    }
    EXPECT_EQ(answer, row.answer);
  }
}

class RelayClientTest : public ConnectionsFixture {
 protected:
  testing::FakeRelay relay_;

  // A hook registered on the fake relay, as the connection that holds it.
  Connection registered() {
    json::Object body;
    body.set("kind", json::Value("generic"));
    body.set("repo", json::Value(""));
    const Created created = relay_request<Created>(*store_, relay_.origin() + "/v1/hooks",
                                                   relay_.admin_key(), json::Value(body));
    Connection c;
    c.token = created.control_token;
    c.view.id = created.id;
    c.view.relay = relay_.origin();
    return c;
  }
};

TEST_F(RelayClientTest, AnswersMapToTheRelayMessages) {
  const Connection hook = registered();
  const std::string url = relay_hook_url(hook);
  EXPECT_EQ(relay_request<Readback>(*store_, url, hook.token, std::nullopt).signing_version, 2);
  EXPECT_EQ(failure_text<ConnectionError>(
                [&] { relay_request<Readback>(*store_, url, "wrong", std::nullopt); }),
            "Relay rejected the supplied credential.");

  // A valid read-back of exactly `size` bytes.
  const auto padded = [](size_t size) {
    const std::string head = R"({"enabled":true,"tested":true,"deliveries":[],"pad":")";
    return head + std::string(size - head.size() - 2, 'x') + "\"}";
  };
  struct Row {
    int status;
    std::string body;
    std::string message;
  };
  for (const Row& row : std::vector<Row>{
           {403, "{}", "Relay rejected the supplied credential."},
           {404, "{}", "The connection does not exist on this relay."},
           {409, "{}",
            "The relay cannot apply this change. Test the connection first and check its limits."},
           {500, "{}", "The relay returned an unexpected response."},
           {302, "{}", "The relay returned an unexpected response."},
           {200, "not json", "Invalid response from the bot relay."},
           {200, R"({"enabled":true})", "Invalid response from the bot relay."},
           // Valid JSON one byte over the limit.
           {200, padded(kRelayAnswerLimit + 1), "Invalid response from the bot relay."},
       }) {
    SCOPED_TRACE(row.status);
    relay_.fault("/v1/hooks/" + hook.view.id, row.status, row.body, 1);
    EXPECT_EQ(failure_text<ConnectionError>(
                  [&] { relay_request<Readback>(*store_, url, hook.token, std::nullopt); }),
              row.message);
  }
  // The same answer at exactly the limit reads.
  relay_.fault("/v1/hooks/" + hook.view.id, 200, padded(kRelayAnswerLimit), 1);
  EXPECT_TRUE(relay_request<Readback>(*store_, url, hook.token, std::nullopt).enabled);

  relay_.drop("/v1/hooks/", 1);
  EXPECT_EQ(failure_text<ConnectionError>(
                [&] { relay_request<Readback>(*store_, url, hook.token, std::nullopt); }),
            "Relay unavailable. Check its address and TLS.");

  const json::Value log = relay_.log();
  const json::Object& first = log.as_array().at(1).as_object();
  EXPECT_EQ(first.find("authorization")->as_string(), "Bearer " + hook.token);
  EXPECT_EQ(first.find("method")->as_string(), "GET");
}

TEST_F(RelayClientTest, RemovingAHookFallsBackToItsRemoveCall) {
  const Connection kept = registered();
  relay_.fault("/v1/hooks/" + kept.view.id, 500, "{}", 1, "DELETE");
  remove_relay_hook(*store_, relay_.origin(), kept.view.id, kept.token);
  const Connection deleted = registered();
  remove_relay_hook(*store_, relay_.origin(), deleted.view.id, deleted.token);
  EXPECT_TRUE(relay_.hooks().as_object().empty()) << "both hooks are gone";

  std::vector<std::string> calls;
  const json::Value log = relay_.log();
  for (const json::Value& entry : log.as_array()) {
    calls.push_back(entry.as_object().find("method")->as_string() + " " +
                    entry.as_object().find("path")->as_string());
  }
  EXPECT_EQ(calls,
            (std::vector<std::string>{"POST /v1/hooks", "DELETE /v1/hooks/" + kept.view.id,
                                      "POST /v1/hooks/" + kept.view.id + "/remove",
                                      "POST /v1/hooks", "DELETE /v1/hooks/" + deleted.view.id}));
  // A relay that is gone reports nothing.
  Connection nowhere = kept;
  nowhere.view.relay = "http://127.0.0.1:1";
  remove_relay_hook(*store_, nowhere.view.relay, kept.view.id, kept.token);
}

// Sets an environment variable for one scope, and puts its earlier value back.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(RelayClientTest, OnlyTheRelayClientGoesThroughTheEnvironmentsProxy) {
  testing::LoopbackListener proxy;
  const std::string proxy_url = "http://" + proxy.authority();
  const ScopedEnvironment http("http_proxy", proxy_url.c_str());
  const ScopedEnvironment all("ALL_PROXY", proxy_url.c_str());
  const ScopedEnvironment no("no_proxy", nullptr);
  const ScopedEnvironment no_upper("NO_PROXY", nullptr);
  const auto send = [&](const core::http::HttpClient& client) {
    core::http::HttpRequest request;
    request.url = relay_.origin() + "/v1/hooks/none";
    request.time_limit = std::chrono::milliseconds(300);
    request.body_cap = 1024;
    return client.send(request);
  };

  // The proxy never answers: the relay client's call goes there and not to the relay.
  EXPECT_TRUE(std::holds_alternative<core::http::HttpFailure>(send(store_->relay_client())));
  EXPECT_TRUE(proxy.connected());
  EXPECT_EQ(relay_.calls(), 0u);
  const auto direct = send(store_->loopback_client());
  ASSERT_TRUE(std::holds_alternative<core::http::HttpResponse>(direct));
  EXPECT_FALSE(proxy.connected());
  EXPECT_EQ(relay_.calls(), 1u);
}

}  // namespace
}  // namespace vesk::desktop::bots
