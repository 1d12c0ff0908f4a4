// The sign-in callback listener over real loopback sockets: the checks of raw request heads, the
// fixed pages, one outcome per listener, and that a stray request never ends the sign-in.
#include "desktop/bots/catalog/callback.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <future>

#include "desktop/bots/catalog/flows_testing.hpp"
#include "github/user_tokens.hpp"
#include "testing/eventually.hpp"
#include "testing/other_user_connections.hpp"

namespace vesk::desktop::bots {
namespace {

using test::FakeMcpProvider;

const std::string kIssuer = "https://mcp.example.test";

std::string head(const github::LoopbackSignIn& s, const std::string& query,
                 const std::string& extra = "", const std::string& line_start = "GET /callback?",
                 const std::string& version = "HTTP/1.1") {
  return line_start + query + " " + version + "\r\nHost: " + s.listener_address + "\r\n" + extra +
         "\r\n";
}

std::string iss_state(const github::LoopbackSignIn& s) {
  return "iss=" + vesk::github::form_encode({{"i", s.resource_address}}).substr(2) +
         "&state=" + s.state;
}

std::string kind_of(const ServedCallback& served) {
  if (std::holds_alternative<CallbackInvalid>(served)) return "invalid";
  if (std::holds_alternative<CallbackDenied>(served)) return "denied";
  return "code:" + std::get<CallbackCode>(served).code;
}

TEST(SignInCallback, RequestHeadsAreCheckedStrictly) {
  const auto s = github::start_loopback_sign_in(kIssuer);
  const std::string ok = iss_state(s);
  struct Case {
    std::string head;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {head(s, ok + "&code=abc"), "code:abc"},
      {head(s, "code=a%2Bb%21&" + ok), "code:a+b!"},
      {head(s, "code=a+b&" + ok), "invalid"},
      {head(s, ok + "&code=abc", "", "GET /callback?", "HTTP/1.0"), "code:abc"},
      {head(s, ok + "&error=access_denied"), "denied"},
      {head(s, ok + "&code=abc&other=1&other=2"), "code:abc"},
      {head(s, ok + "&code=abc", "Content-Length:  0 \r\n"), "code:abc"},
      // A header value loses HTTP's spaces and tabs around it, and no other white space.
      {head(s, ok + "&code=abc", "Content-Length:\t0 \t\r\n"), "code:abc"},
      {head(s, ok + "&code=abc", "Content-Length:\u00a00\u3000\r\n"), "invalid"},
      {head(s, ok + "&code=abc", "Content-Length: 0\v\r\n"), "invalid"},
      {"GET /callback?" + ok + "&code=abc HTTP/1.1\r\nHost:\t" + s.listener_address + " \r\n\r\n",
       "code:abc"},
      {"GET /callback?" + ok + "&code=abc HTTP/1.1\r\nHost: " + s.listener_address +
           "\u00a0\r\n\r\n",
       "invalid"},
      {head(s, ok + "&code=" + std::string(4096, 'c')), "code:" + std::string(4096, 'c')},
      {head(s, ok + "&code=" + std::string(4097, 'c')), "invalid"},
      {"GET /callback HTTP/1.1\r\nHost: " + s.listener_address + "\r\n\r\n", "invalid"},
      {head(s, ok + "&code=abc", "", "GET /callback/more?"), "invalid"},
      {head(s, ok + "&code=abc", "", "POST /callback?"), "invalid"},
      {head(s, ok + "&code=abc", "", "get /callback?"), "invalid"},
      {head(s, ok + "&code=abc", "", "GET  /callback?"), "invalid"},
      {head(s, ok + "&code=abc", "", "GET /callback?", "HTTP/2"), "invalid"},
      {"GET /callback?" + ok + "&code=abc HTTP/1.1\r\nHost: localhost:" +
           s.listener_address.substr(s.listener_address.find(':') + 1) + "\r\n\r\n",
       "invalid"},
      {"GET /callback?" + ok + "&code=abc HTTP/1.1\r\n\r\n", "invalid"},
      {head(s, ok + "&code=abc", "Host: " + s.listener_address + "\r\n"), "invalid"},
      {head(s, "state=" + s.state + "&code=abc"), "invalid"},
      {head(s, "iss=https%3A%2F%2Fother.test&state=" + s.state + "&code=abc"), "invalid"},
      {head(s, "iss=" + kIssuer + "&state=x" + s.state + "&code=abc"), "invalid"},
      {head(s, ok + "&state=" + s.state + "&code=abc"), "invalid"},
      {head(s, ok + "&code=abc&error=access_denied"), "invalid"},
      {head(s, ok), "invalid"},
      {head(s, ok + "&code=abc&code=abc"), "invalid"},
      {head(s, ok + "&code=abc", "Transfer-Encoding: chunked\r\n"), "invalid"},
      {head(s, ok + "&code=abc", "Content-Length: 5\r\n"), "invalid"},
      {head(s, ok + "&code=abc", "No colon here\r\n"), "invalid"},
      {head(s, ok + "&code=abc", ": empty name\r\n"), "invalid"},
      {head(s, ok + "&code=abc#frag"), "invalid"},
      {head(s, ok + "&code=a\\b"), "invalid"},
      {head(s, ok + "&code=a%20b"), "invalid"},
      {head(s, ok + "&error=" + std::string(129, 'e')), "invalid"},
      {head(s, ok + "&code="), "invalid"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kind_of(serve_oauth_callback(s, c.head)), c.expected) << c.head.substr(0, 160);
}

uint16_t port_of(const github::LoopbackSignIn& s) {
  return static_cast<uint16_t>(
      std::stoi(s.listener_address.substr(s.listener_address.find(':') + 1)));
}

int connect_to(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

// Sends `request` (may be empty) and reads the whole answer until the listener closes, or
// until no byte came for `quiet`.
std::string talk(uint16_t port, const std::string& request,
                 std::chrono::seconds quiet = std::chrono::seconds(30)) {
  const int fd = connect_to(port);
  const timeval limit{static_cast<time_t>(quiet.count()), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  if (!request.empty()) ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  ssize_t n;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
    answer.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return answer;
}

struct Running {
  std::shared_ptr<SignInCompletion> completion = std::make_shared<SignInCompletion>();
  std::optional<McpSignInOutcome> outcome;
  SignInCompletion::State state = SignInCompletion::State::Waiting;
  bool settled() {
    if (state == SignInCompletion::State::Waiting) state = completion->try_take(outcome);
    return state != SignInCompletion::State::Waiting;
  }
};

constexpr const char* kInvalidAnswer = "HTTP/1.1 400 Bad Request\r\n";

TEST(SignInCallback, StrayRequestsGetTheInvalidPageUntilTheRealCallbackIsExchanged) {
  FakeMcpProvider fake;
  auto s = github::start_loopback_sign_in(fake.endpoints().origin);
  const uint16_t port = port_of(s);
  const std::string valid = head(s, iss_state(s) + "&code=the-code");
  const std::string redirect = s.redirect_address;
  Running run;
  CallbackTaskSettings settings{fake.endpoints(), "client-1", std::chrono::milliseconds(300)};
  CatalogThreads threads;
  OAuthCallbackTask task(threads, std::move(s), settings, run.completion);

  const std::string bad = talk(port, "POST /callback?x HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(bad.starts_with(kInvalidAnswer)) << bad;
  EXPECT_NE(bad.find("\r\nConnection: close\r\n"), std::string::npos);
  EXPECT_TRUE(bad.ends_with("<p>This sign-in callback is invalid or expired.</p>"));
  // A client that sends nothing is answered once its head time has passed.
  EXPECT_TRUE(talk(port, "").starts_with(kInvalidAnswer));
  EXPECT_TRUE(talk(port, "GET /callback?" + std::string(17000, 'a')).starts_with(kInvalidAnswer));
  // A peer that ends its side before the head is whole still reads the page.
  {
    const int fd = connect_to(port);
    ::send(fd, "GET /callback?", 14, MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
      answer.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    EXPECT_TRUE(answer.starts_with(kInvalidAnswer)) << answer;
  }
  // What came with the head must be UTF-8 as well.
  EXPECT_TRUE(talk(port, valid + "\xff").starts_with(kInvalidAnswer));
  EXPECT_FALSE(run.settled());

  const std::string good = talk(port, valid);
  EXPECT_TRUE(good.starts_with("HTTP/1.1 200 OK\r\n")) << good;
  for (const char* header :
       {"Content-Type: text/html; charset=utf-8", "Cache-Control: no-store",
        "Content-Security-Policy: default-src 'none'; frame-ancestors 'none'",
        "Referrer-Policy: no-referrer", "X-Content-Type-Options: nosniff", "Connection: close"}) {
    EXPECT_NE(good.find(std::string("\r\n") + header + "\r\n"), std::string::npos) << header;
  }
  EXPECT_TRUE(
      good.ends_with("<p>Authorization received. You can close this tab and return to Vesk.</p>"));
  ASSERT_TRUE(vesk::testing::eventually([&] { return run.settled(); }));
  ASSERT_TRUE(run.outcome);
  ASSERT_TRUE(run.outcome->account);
  const McpSignInSuccess* success = &*run.outcome->account;
  EXPECT_EQ(success->label, "Linear account");
  EXPECT_EQ(success->grant.access_token, "access-1");
  EXPECT_EQ(success->grant.client_id, "client-1");
  const auto exchanged = fake.requests_to("/token");
  ASSERT_EQ(exchanged.size(), 1u);
  EXPECT_NE(exchanged[0].body.find("code=the-code&client_id=client-1&redirect_uri=" +
                                   vesk::github::form_encode({{"r", redirect}}).substr(2)),
            std::string::npos);
  // The listener is closed after its one outcome.
  EXPECT_TRUE(vesk::testing::eventually([&] {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool refused = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
    ::close(fd);
    return refused;
  }));
}

// A sign-in waiting for its callback, with the owner's valid request for it.
struct WaitingSignIn {
  FakeMcpProvider fake;
  github::LoopbackSignIn listening = github::start_loopback_sign_in(fake.endpoints().origin);
  const uint16_t port = port_of(listening);
  const std::string valid = head(listening, iss_state(listening) + "&code=the-code");
  Running run;
  CatalogThreads threads;
  OAuthCallbackTask task{
      threads, std::move(listening), {fake.endpoints(), "client-1"}, run.completion};
};

TEST(SignInCallback, AnotherUsersCallbackIsClosedUnreadEvenWithTheAttemptsState) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  WaitingSignIn sign_in;
  EXPECT_EQ(vesk::testing::send_as_other_user(sign_in.port, sign_in.valid), "closed");
  EXPECT_FALSE(sign_in.run.settled());
  EXPECT_TRUE(sign_in.fake.requests_to("/token").empty());
}

TEST(SignInCallback, ConnectionsAnotherUserHoldsOpenTakeNothingFromTheOwnersCallback) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  WaitingSignIn sign_in;
  const vesk::testing::OtherUserConnections neighbour(sign_in.port, 32);
  const std::string answer = talk(sign_in.port, sign_in.valid, std::chrono::seconds(3));
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
  ASSERT_TRUE(vesk::testing::eventually([&] { return sign_in.run.settled(); }));
  ASSERT_TRUE(sign_in.run.outcome);
  EXPECT_TRUE(sign_in.run.outcome->account) << sign_in.run.outcome->failure;
}

TEST(SignInCallback, AClientThatSendsNothingIsAnsweredAfterTwoSeconds) {
  WaitingSignIn sign_in;
  const auto connected = std::chrono::steady_clock::now();
  const std::string answer = talk(sign_in.port, "", std::chrono::seconds(4));
  EXPECT_TRUE(answer.starts_with(kInvalidAnswer)) << answer;
  EXPECT_GE(std::chrono::steady_clock::now() - connected, std::chrono::seconds(2));
  EXPECT_FALSE(sign_in.run.settled());
}

TEST(SignInCallback, AConnectionThatStallsHoldsUpNoOther) {
  FakeMcpProvider fake;
  auto s = github::start_loopback_sign_in(fake.endpoints().origin);
  const uint16_t port = port_of(s);
  const std::string valid = head(s, iss_state(s) + "&code=c");
  Running run;
  CatalogThreads threads;
  OAuthCallbackTask task(threads, std::move(s),
                         {fake.endpoints(), "client-1", std::chrono::minutes(1)}, run.completion);
  const int stalled = connect_to(port);
  ::send(stalled, "GET /callback?", 14, MSG_NOSIGNAL);
  EXPECT_TRUE(talk(port, valid, std::chrono::seconds(10)).starts_with("HTTP/1.1 200 OK\r\n"));
  ASSERT_TRUE(vesk::testing::eventually([&] { return run.settled(); }));
  EXPECT_TRUE(run.outcome && run.outcome->account);
  ::close(stalled);
}

TEST(SignInCallback, EndingsOtherThanAnAccount) {
  struct Case {
    const char* name;
    std::function<void(FakeMcpProvider&)> setup;
    std::string query;  // after iss and state; empty: no request, the deadline has passed
    const char* page;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"denied", nullptr, "&error=access_denied", "Sign-in was canceled. You can close this tab.",
       "You did not authorize this connection."},
      {"exchange refused",
       [](FakeMcpProvider& f) { f.set_json("/token", 400, R"({"error":"invalid_grant"})"); },
       "&code=c", "Sign-in failed. Return to Vesk to try again.",
       "This account needs to be reconnected."},
      {"timed out", nullptr, "", nullptr, kSignInTimedOut},
  };
  for (const Case& c : cases) {
    FakeMcpProvider fake;
    if (c.setup) c.setup(fake);
    auto s = github::start_loopback_sign_in(fake.endpoints().origin);
    const uint16_t port = port_of(s);
    const std::string request = head(s, iss_state(s) + c.query);
    if (c.query.empty()) s.deadline = std::chrono::steady_clock::now();
    Running run;
    CatalogThreads threads;
    OAuthCallbackTask task(threads, std::move(s), {fake.endpoints(), "client-1"}, run.completion);
    if (c.page != nullptr) {
      const std::string answer = talk(port, request);
      EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << c.name;
      EXPECT_TRUE(answer.ends_with(std::string("<p>") + c.page + "</p>")) << c.name << answer;
    }
    ASSERT_TRUE(vesk::testing::eventually([&] { return run.settled(); })) << c.name;
    ASSERT_TRUE(run.outcome) << c.name;
    EXPECT_FALSE(run.outcome->account) << c.name;
    EXPECT_EQ(run.outcome->failure, c.outcome) << c.name;
  }
}

TEST(SignInCallback, AnAbortedTaskSendsNothingAndClosesTheChannel) {
  auto s = github::start_loopback_sign_in(kIssuer);
  Running run;
  {
    CatalogThreads threads;
    OAuthCallbackTask task(threads, std::move(s), {}, run.completion);
  }
  EXPECT_TRUE(run.settled());
  EXPECT_EQ(run.state, SignInCompletion::State::Closed);
  EXPECT_FALSE(run.outcome);
}

TEST(SignInCallback, TheOwnerOfTheTasksThreadsWaitsForAnExchangeUnderWay) {
  FakeMcpProvider fake;
  fake.set("/token", {200,
                      {{"Content-Type", "application/json"}},
                      R"({"access_token":"access-1",)",
                      false,
                      {{std::chrono::milliseconds(1000), R"("token_type":"Bearer"})"}}});
  auto s = github::start_loopback_sign_in(fake.endpoints().origin);
  const uint16_t port = port_of(s);
  const std::string valid = head(s, iss_state(s) + "&code=c");
  Running run;
  auto threads = std::make_unique<CatalogThreads>();
  auto task = std::make_unique<OAuthCallbackTask>(
      *threads, std::move(s), CallbackTaskSettings{fake.endpoints(), "client-1"}, run.completion);
  auto browser = std::async(std::launch::async, [&] { return talk(port, valid); });
  ASSERT_TRUE(vesk::testing::eventually([&] { return fake.requests_to("/token").size() == 1; }));
  task.reset();  // aborted while its code is exchanged
  threads.reset();
  // The task has ended: it closed the channel without an outcome, after the browser's page.
  EXPECT_TRUE(run.settled());
  EXPECT_EQ(run.state, SignInCompletion::State::Closed);
  EXPECT_FALSE(run.outcome);
  EXPECT_TRUE(browser.get().starts_with("HTTP/1.1 200 OK\r\n"));
}

}  // namespace
}  // namespace vesk::desktop::bots
