#include "core/http/http_client.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <future>
#include <thread>

#include "core/http/url_parts.hpp"
#include "testing/fake_https_server.hpp"
#include "testing/loopback_listener.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::core::http {
namespace {

namespace test {
// One certificate authority per test binary, made on first use.
const vesk::testing::TestCertificates& certificates() {
  static vesk::testing::TempDir dir;
  static vesk::testing::TestCertificates certs = vesk::testing::make_test_certificates(dir.path());
  return certs;
}
}  // namespace test

using testing::CannedResponse;
using testing::FakeHttpsServer;
using testing::RecordedRequest;

HttpClient trusting_client(std::optional<std::string> redirect_origin = std::nullopt) {
  HttpSettings settings;
  settings.redirect_origin = std::move(redirect_origin);
  settings.extra_ca_file = test::certificates().ca_file;
  return HttpClient(settings);
}

HttpRequest get(const std::string& url, size_t cap = 1 << 20) {
  HttpRequest r;
  r.url = url;
  r.body_cap = cap;
  return r;
}

TEST(HttpClient, SendsHeadersInOrderAndReadsTheAnswer) {
  FakeHttpsServer server(test::certificates(), [](const RecordedRequest&) {
    return CannedResponse{201, {{"X-Answer", "yes"}}, "made"};
  });
  HttpRequest r = get(server.origin() + "/a/b?c=1");
  r.method = "POST";
  r.headers = {
      {"accept", "application/json"}, {"x-one", "1"}, {"content-type", "application/json"}};
  r.body = "{\"k\":1}";
  auto outcome = trusting_client().send(r);
  auto* response = std::get_if<HttpResponse>(&outcome);
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(response->status, 201);
  EXPECT_EQ(response->body, "made");
  EXPECT_EQ(response->header("x-answer"), "yes");
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/a/b?c=1");
  EXPECT_EQ(seen[0].body, "{\"k\":1}");
  std::vector<std::string> ours;
  for (const auto& [k, v] : seen[0].headers) {
    if (k == "accept" || k == "x-one" || k == "content-type") ours.push_back(k);
  }
  EXPECT_EQ(ours, (std::vector<std::string>{"accept", "x-one", "content-type"}));
  EXPECT_FALSE(seen[0].has_header("expect"));
}

TEST(HttpClient, RefusesUntrustedServersAndPlainHttp) {
  FakeHttpsServer server(test::certificates(),
                         [](const RecordedRequest&) { return CannedResponse{}; });
  HttpClient system_only{HttpSettings{}};
  auto untrusted = system_only.send(get(server.origin() + "/"));
  ASSERT_TRUE(std::holds_alternative<HttpFailure>(untrusted));
  EXPECT_EQ(std::get<HttpFailure>(untrusted), HttpFailure::NoAnswer);

  auto plain =
      trusting_client().send(get("http://127.0.0.1:" + std::to_string(server.port()) + "/"));
  ASSERT_TRUE(std::holds_alternative<HttpFailure>(plain));
  EXPECT_EQ(std::get<HttpFailure>(plain), HttpFailure::NotSent);
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(HttpClient, IgnoresProxySettingsOfTheEnvironment) {
  FakeHttpsServer server(test::certificates(), [](const RecordedRequest&) {
    return CannedResponse{200, {}, "ok"};
  });
  ::setenv("https_proxy", "http://127.0.0.1:9", 1);
  ::setenv("HTTPS_PROXY", "http://127.0.0.1:9", 1);
  ::setenv("ALL_PROXY", "http://127.0.0.1:9", 1);
  auto outcome = trusting_client().send(get(server.origin() + "/"));
  ::unsetenv("https_proxy");
  ::unsetenv("HTTPS_PROXY");
  ::unsetenv("ALL_PROXY");
  ASSERT_TRUE(std::holds_alternative<HttpResponse>(outcome));
  EXPECT_EQ(std::get<HttpResponse>(outcome).body, "ok");
}

TEST(HttpClient, KeepsAtMostTheCapAndMarksLongerAnswers) {
  struct Case {
    size_t body_size;
    size_t cap;
    bool over;
  };
  for (const Case& c : {Case{100, 100, false}, Case{101, 100, true}, Case{0, 0, false},
                        Case{300000, 200000, true}}) {
    FakeHttpsServer server(test::certificates(), [&](const RecordedRequest&) {
      return CannedResponse{200, {}, std::string(c.body_size, 'x')};
    });
    auto outcome = trusting_client().send(get(server.origin() + "/", c.cap));
    ASSERT_TRUE(std::holds_alternative<HttpResponse>(outcome)) << c.body_size;
    const auto& response = std::get<HttpResponse>(outcome);
    EXPECT_EQ(response.over_cap, c.over) << c.body_size;
    EXPECT_LE(response.body.size(), c.cap);
    EXPECT_EQ(response.status, 200);
  }
}

TEST(HttpClient, AnErrorAnswerIsKeptOnlyUpToItsOwnCap) {
  struct Case {
    long status;
    size_t body_size;
    size_t kept;
    bool over;
  };
  for (const Case& c : {Case{200, 20000, 20000, false}, Case{403, 20000, 8192, true},
                        Case{403, 8192, 8192, false}, Case{500, 9000, 8192, true}}) {
    FakeHttpsServer server(test::certificates(), [&](const RecordedRequest&) {
      return CannedResponse{static_cast<unsigned>(c.status), {}, std::string(c.body_size, 'x')};
    });
    HttpRequest request = get(server.origin() + "/", 100000);
    request.error_body_cap = 8192;
    auto outcome = trusting_client().send(request);
    ASSERT_TRUE(std::holds_alternative<HttpResponse>(outcome)) << c.status;
    const auto& response = std::get<HttpResponse>(outcome);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body.size(), c.kept) << c.status;
    EXPECT_EQ(response.over_cap, c.over) << c.status;
  }
}

TEST(HttpClient, ADroppedAnswerIsNoAnswer) {
  FakeHttpsServer server(test::certificates(), [](const RecordedRequest&) {
    CannedResponse r;
    r.drop = true;
    return r;
  });
  auto outcome = trusting_client().send(get(server.origin() + "/"));
  ASSERT_TRUE(std::holds_alternative<HttpFailure>(outcome));
  EXPECT_EQ(std::get<HttpFailure>(outcome), HttpFailure::NoAnswer);
  EXPECT_EQ(server.request_count(), 1u);
}

TEST(HttpClient, ABodyCutShortAfterItsHeadIsInterrupted) {
  FakeHttpsServer server(test::certificates(), [](const RecordedRequest&) {
    CannedResponse r{200, {{"Content-Length", "100"}}, "partial"};
    r.pieces = {{std::chrono::milliseconds(0), ""}};
    return r;
  });
  auto outcome = trusting_client().send(get(server.origin() + "/"));
  ASSERT_TRUE(std::holds_alternative<HttpFailure>(outcome));
  EXPECT_EQ(std::get<HttpFailure>(outcome), HttpFailure::Interrupted);
}

// The origin of a server on 127.0.0.1 that is gone: nothing listens on its port any more.
std::string closed_origin() {
  FakeHttpsServer gone(test::certificates(),
                       [](const RecordedRequest&) { return CannedResponse{}; });
  return gone.origin();
}

TEST(HttpClient, AStalledAnswerTimesOutAndAClosedPortIsUnreachable) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  FakeHttpsServer server(test::certificates(), [released](const RecordedRequest&) {
    released.wait();
    CannedResponse r;
    r.drop = true;
    return r;
  });
  HttpRequest stalled = get(server.origin() + "/");
  stalled.time_limit = std::chrono::milliseconds(300);
  auto outcome = trusting_client().send(stalled);
  release.set_value();
  ASSERT_TRUE(std::holds_alternative<HttpFailure>(outcome));
  EXPECT_EQ(std::get<HttpFailure>(outcome), HttpFailure::TimedOut);
  EXPECT_EQ(http_failure_reason(std::get<HttpFailure>(outcome)), "timed out");

  const std::string closed_url = closed_origin() + "/";
  auto closed = trusting_client().send(get(closed_url));
  ASSERT_TRUE(std::holds_alternative<HttpFailure>(closed));
  EXPECT_EQ(std::get<HttpFailure>(closed), HttpFailure::NoAnswer);
  EXPECT_EQ(http_failure_reason(std::get<HttpFailure>(closed)), "unreachable");
  EXPECT_EQ(http_failure_reason(HttpFailure::NotSent), "unreachable");
}

TEST(HttpClient, AStopOrAHeadDeadlineEndsASilentCall) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  FakeHttpsServer server(test::certificates(), [released](const RecordedRequest&) {
    released.wait();
    return CannedResponse{};
  });
  const auto started = std::chrono::steady_clock::now();
  std::atomic<bool> stop{false};
  std::thread stopper([&] {
    while (server.request_count() == 0) std::this_thread::yield();
    stop = true;
  });
  HttpRequest stopped = get(server.origin() + "/");
  stopped.time_limit = std::chrono::seconds(30);
  stopped.keep_going = [&] { return !stop.load(); };
  auto outcome = trusting_client().send(stopped);
  stopper.join();
  ASSERT_TRUE(std::holds_alternative<HttpFailure>(outcome));
  EXPECT_EQ(std::get<HttpFailure>(outcome), HttpFailure::NoAnswer);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

  HttpRequest headless = get(server.origin() + "/");
  headless.time_limit = std::chrono::seconds(30);
  headless.head_time_limit = std::chrono::milliseconds(200);
  auto late = trusting_client().send(headless);
  release.set_value();
  ASSERT_TRUE(std::holds_alternative<HttpFailure>(late));
  EXPECT_EQ(std::get<HttpFailure>(late), HttpFailure::TimedOut);
}

TEST(HttpClient, TheHeadComesBeforeTheBodyAndMayEndTheCall) {
  FakeHttpsServer server(test::certificates(), [](const RecordedRequest&) {
    return CannedResponse{404, {{"X-Why", "gone"}}, std::string(100000, 'x')};
  });
  HttpRequest r = get(server.origin() + "/");
  long seen_status = 0;
  std::string seen_why;
  r.on_head = [&](long status, const HttpHeaders& headers) {
    seen_status = status;
    for (const auto& [k, v] : headers) {
      if (k == "x-why") seen_why = v;
    }
    return false;
  };
  auto outcome = trusting_client().send(r);
  auto* response = std::get_if<HttpResponse>(&outcome);
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(seen_status, 404);
  EXPECT_EQ(seen_why, "gone");
  EXPECT_EQ(response->status, 404);
  EXPECT_TRUE(response->head_only);
  EXPECT_EQ(response->body, "");
}

TEST(HttpClient, PlainHttpToAnyHostOnlyWhenAllowed) {
  FakeHttpsServer server(test::certificates(),
                         [](const RecordedRequest&) { return CannedResponse{}; });
  const std::string plain = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
  HttpSettings settings;
  settings.any_http = true;
  settings.extra_ca_file = test::certificates().ca_file;
  // Sent as plain http: the TLS port answers nothing a client can read.
  auto sent = HttpClient(settings).send(get(plain));
  ASSERT_TRUE(std::holds_alternative<HttpFailure>(sent));
  EXPECT_EQ(std::get<HttpFailure>(sent), HttpFailure::NoAnswer);
  auto other = HttpClient(settings).send(get("ftp://127.0.0.1/"));
  ASSERT_TRUE(std::holds_alternative<HttpFailure>(other));
  EXPECT_EQ(std::get<HttpFailure>(other), HttpFailure::NotSent);
}

TEST(HttpClient, AnAddressWithAControlCharacterReachesNoHost) {
  testing::LoopbackListener listener;
  HttpSettings settings;
  settings.loopback_http = true;
  const HttpClient client(settings);
  // A NUL would hand libcurl only the part before it: the listener's own address.
  for (const std::string& cut :
       {std::string("\0", 1) + ".relay.example.test", std::string("/a\0b", 4), std::string("/\x1b"),
        std::string("/\x7f"), std::string("/\xc2\x85")}) {
    const std::string url = "http://" + listener.authority() + cut;
    SCOPED_TRACE(url);
    EXPECT_FALSE(parse_url(url));
    EXPECT_FALSE(origin_of(url));
    auto outcome = client.send(get(url));
    ASSERT_TRUE(std::holds_alternative<HttpFailure>(outcome));
    EXPECT_EQ(std::get<HttpFailure>(outcome), HttpFailure::NotSent);
  }
  HttpRequest cut_header = get("http://" + listener.authority() + "/");
  cut_header.headers = {{"authorization", std::string("Bearer a\0b", 10)}};
  auto refused = client.send(cut_header);
  ASSERT_TRUE(std::holds_alternative<HttpFailure>(refused));
  EXPECT_EQ(std::get<HttpFailure>(refused), HttpFailure::NotSent);
  EXPECT_FALSE(listener.connected());

  // The same address without the cut does reach the listener.
  HttpRequest plain = get("http://" + listener.authority() + "/");
  plain.time_limit = std::chrono::milliseconds(200);
  EXPECT_TRUE(std::holds_alternative<HttpFailure>(client.send(plain)));
  EXPECT_TRUE(listener.connected());
}

TEST(HttpClient, FollowsRedirectsOnlyWithinTheOriginAndAtMostTen) {
  FakeHttpsServer elsewhere(test::certificates(), [](const RecordedRequest&) {
    return CannedResponse{200, {}, "x"};
  });
  int hops_wanted = 0;
  std::string away;
  FakeHttpsServer server(test::certificates(), [&](const RecordedRequest& r) {
    if (!away.empty()) return CannedResponse{307, {{"Location", away}}, ""};
    const int hop = std::stoi(r.target.substr(1));
    if (hop < hops_wanted)
      return CannedResponse{307, {{"Location", "/" + std::to_string(hop + 1)}}, ""};
    return CannedResponse{
        200, {}, "arrived " + r.method + " " + r.body + " " + r.header("authorization")};
  });
  const auto client = trusting_client(server.origin());

  for (int hops : {0, 1, 10}) {
    hops_wanted = hops;
    HttpRequest r = get(server.origin() + "/0");
    r.method = "POST";
    r.body = "b";
    r.headers = {{"authorization", "Bearer t"}};
    auto outcome = client.send(r);
    ASSERT_TRUE(std::holds_alternative<HttpResponse>(outcome)) << hops;
    EXPECT_EQ(std::get<HttpResponse>(outcome).body, "arrived POST b Bearer t") << hops;
  }
  hops_wanted = 11;
  EXPECT_TRUE(std::holds_alternative<HttpFailure>(client.send(get(server.origin() + "/0"))));

  away = elsewhere.origin() + "/stolen";
  EXPECT_TRUE(std::holds_alternative<HttpFailure>(client.send(get(server.origin() + "/0"))));
  EXPECT_EQ(elsewhere.request_count(), 0u);

  // Without a redirect origin the 3xx answer itself comes back.
  auto handed_back = trusting_client().send(get(server.origin() + "/0"));
  ASSERT_TRUE(std::holds_alternative<HttpResponse>(handed_back));
  EXPECT_EQ(std::get<HttpResponse>(handed_back).status, 307);
  EXPECT_EQ(elsewhere.request_count(), 0u);
}

TEST(HttpClient, OriginOfAnAddress) {
  struct Case {
    const char* url;
    std::optional<std::string> origin;
  };
  for (const Case& c : {Case{"https://Example.com/a?b", "https://example.com"},
                        Case{"https://example.com:443/", "https://example.com"},
                        Case{"https://127.0.0.1:8443/x", "https://127.0.0.1:8443"},
                        Case{"not a url", std::nullopt}}) {
    EXPECT_EQ(origin_of(c.url), c.origin) << c.url;
  }
}

}  // namespace
}  // namespace vesk::core::http
