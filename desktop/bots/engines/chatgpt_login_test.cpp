// The ChatGPT sign-in and sign-out against one fake OpenAI sign-in service on 127.0.0.1 over TLS
// (token, key set and revocation endpoints; ID tokens signed with a test RSA key), with a test
// browser that answers the loopback listener as the real one would.
#include "desktop/bots/engines/chatgpt_login.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/bots/engines/id_token_testing.hpp"
#include "desktop/bots/engines/sign_in_callback.hpp"
#include "desktop/log/log.hpp"
#include "github/https_fixture.hpp"
#include "testing/eventually.hpp"
#include "testing/other_user_connections.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;
using vesk::testing::CannedResponse;
using vesk::testing::FakeHttpsServer;
using vesk::testing::RecordedRequest;

constexpr const char* kPlanScope = "openid email offline_access chatgpt.tokens.use.direct";

std::string percent_decoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i] == '+' ? ' ' : text[i];
    }
  }
  return out;
}

// The pairs of a query or form text, in order.
std::vector<std::pair<std::string, std::string>> pairs_of(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('&', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view pair = text.substr(start, end - start);
    const size_t equals = pair.find('=');
    out.emplace_back(percent_decoded(pair.substr(0, equals)),
                     percent_decoded(pair.substr(equals + 1)));
    start = end + 1;
  }
  return out;
}

std::map<std::string, std::string> map_of(std::string_view text) {
  std::map<std::string, std::string> out;
  for (auto& [k, v] : pairs_of(text)) out[k] = v;
  return out;
}

// One raw request to the loopback listener; the answer's status line.
std::string send_raw(uint16_t port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return "no connection";
  }
  const timeval limit{10, 0};  // a listener that never answers fails the test
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  (void)!::write(fd, request.data(), request.size());
  std::string answer;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) answer.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return answer.substr(0, answer.find("\r\n"));
}

// A peer that sends a request head one byte every 50 ms, and then letters, until the listener
// ends the connection or `stop` is set; whether the listener ended it. `sending` is set once its
// first byte went out.
bool trickle(uint16_t port, const std::atomic<bool>& stop, std::atomic<bool>* sending = nullptr) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ended = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
  const std::string head = "GET /auth/callback?state=";
  const auto most = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (size_t i = 0; !ended && !stop.load() && std::chrono::steady_clock::now() < most; ++i) {
    const char c = i < head.size() ? head[i] : 'x';
    ended = ::send(fd, &c, 1, MSG_NOSIGNAL) != 1;
    if (sending != nullptr) *sending = true;
    pollfd polled{fd, POLLIN, 0};
    if (!ended && ::poll(&polled, 1, 50) == 1) {
      char answer;
      ended = ::recv(fd, &answer, 1, 0) <= 0;
    }
  }
  ::close(fd);
  return ended;
}

// From here on this process's every new socket is refused with EACCES, as a sandbox may do.
bool refuse_new_sockets() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EACCES & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Keeps the messages logged at level Info and above.
class KeptInfo : public log::Logger {
 public:
  bool enabled(log::Level level) const override { return level <= log::Level::Info; }
  void write(log::Level, std::string_view, std::string_view text) override {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(text);
  }
  void flush() override {}
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

class ChatGptSignIn : public ::testing::Test {
 protected:
  ChatGptSignIn()
      : server_(github::test::certificates(),
                [this](const RecordedRequest& request) { return serve(request); }) {
    ChatGptLoginSettings settings;
    settings.credentials_path = chatgpt_credentials_path(home_ / "bots");
    settings.sealer = sealer_;
    settings.services.auth_origin = server_.origin();
    settings.services.api_base = "https://api.example.test/v1";
    settings.services.extra_ca_file = github::test::certificates().ca_file;
    settings.notify = [this](const ChatGptStatus& status) {
      std::lock_guard lock(mutex_);
      events_.push_back(status);
      changed_.notify_all();
    };
    settings.open_browser = [this](const std::string& url) {
      std::lock_guard lock(mutex_);
      urls_.push_back(url);
      changed_.notify_all();
    };
    login_ = std::make_shared<ChatGptLogin>(std::move(settings));
  }

  CannedResponse serve(const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    const std::string path = request.target.substr(0, request.target.find('?'));
    if (path == "/.well-known/jwks.json") {
      return CannedResponse{200, {}, core::json::to_string(Jwks{{signer_.jwk(published_kid_)}})};
    }
    if (path == "/api/accounts/oauth/revoke") {
      if (revoke_drops_) return CannedResponse{200, {}, "", true};
      return CannedResponse{200, {}, "{}"};
    }
    if (path == "/api/accounts/oauth/token") {
      const auto form = map_of(request.body);
      if (form.at("grant_type") == "refresh_token") return refresh_answer_(form);
      if (form.at("code") == "refused")
        return CannedResponse{400, {}, R"({"error":"invalid_grant"})"};
      const std::string claims = R"({"iss":")" + server_.origin() + R"(","aud":")" +
                                 form.at("client_id") + R"(","sub":")" + subject_ +
                                 R"(","exp":4102444800,)" +
                                 R"("email":"ana@example.test","nonce":")" + nonce_ + R"("})";
      const std::string token = signer_.token(R"({"alg":"RS256","kid":"k1"})", claims);
      const std::string n = std::to_string(++issued_);
      return CannedResponse{200,
                            {{"Content-Type", "application/json"}},
                            R"({"access_token":"access-)" + n + R"(","refresh_token":"refresh-)" +
                                n + R"(","id_token":")" + token + R"(","expires_in":3600,)" +
                                R"("token_type":"Bearer","scope":")" + scope_ + R"("})"};
    }
    return CannedResponse{404, {}, ""};
  }

  // Waits for the attempt's browser address; remembers its nonce for the token answer.
  std::map<std::string, std::string> next_browser_query() {
    std::unique_lock lock(mutex_);
    const size_t seen = urls_seen_;
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return urls_.size() > seen; });
    if (urls_.size() <= seen) return {};
    const std::string url = urls_[urls_seen_++];
    last_query_text_ = url.substr(url.find('?') + 1);
    auto query = map_of(last_query_text_);
    nonce_ = query["nonce"];
    return query;
  }

  ChatGptStatus wait_for_phase(ChatGptPhase phase) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20),
                      [&] { return !events_.empty() && events_.back().phase == phase; });
    return events_.empty() ? ChatGptStatus{} : events_.back();
  }

  static uint16_t port_of(const std::map<std::string, std::string>& query) {
    const std::string& redirect = query.at("redirect_uri");
    return static_cast<uint16_t>(std::stoi(redirect.substr(redirect.rfind(':') + 1)));
  }

  static std::string callback(const std::map<std::string, std::string>& query,
                              const std::string& parameters) {
    return send_raw(port_of(query),
                    "GET /auth/callback?" + parameters + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  }

  std::optional<Credentials> stored() const {
    return load_chatgpt_credentials(chatgpt_credentials_path(home_ / "bots"), *sealer_);
  }

  std::vector<RecordedRequest> requests_to(const std::string& path) const {
    std::vector<RecordedRequest> out;
    for (const RecordedRequest& r : server_.requests()) {
      if (r.target.starts_with(path)) out.push_back(r);
    }
    return out;
  }

  vesk::testing::TempDir home_;
  std::shared_ptr<core::secrets::Sealer> sealer_ =
      std::make_shared<core::secrets::Sealer>(core::secrets::Sealer::Key{7});
  id_token_testing::RsaSigner signer_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ChatGptStatus> events_;
  std::vector<std::string> urls_;
  size_t urls_seen_ = 0;
  std::string last_query_text_;
  std::string nonce_;
  std::string scope_ = "openid email";
  int issued_ = 0;
  bool revoke_drops_ = false;
  std::string published_kid_ = "k1";
  std::string subject_ = "user-1";
  std::function<CannedResponse(const std::map<std::string, std::string>&)> refresh_answer_;
  FakeHttpsServer server_;
  std::shared_ptr<ChatGptLogin> login_;
};

// The credentials check and refresh of a stored session.
class ChatGptRefresh : public ChatGptSignIn {
 protected:
  static int64_t now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  // Stores a session expiring `expires_in` seconds from now and starts as after a restart.
  void store_session(int64_t expires_in) {
    Session session{"user-1",    "ana@example.test", "id-0",     "access-0",
                    "refresh-0", now() + expires_in, kPlanScope, std::nullopt};
    save_chatgpt_credentials(
        chatgpt_credentials_path(home_ / "bots"), *sealer_,
        Credentials{"app_1", "urn:uuid:h", Identity{"user-1", "ana@example.test"}, false, session,
                    std::nullopt});
    restart();
  }

  void restart() { login_ = std::make_shared<ChatGptLogin>(login_->settings()); }

  std::variant<std::string, ChatGptTokenRefusal> ensure() {
    return login_->ensure_credentials([] { return true; });
  }

  // A refresh answer rotating the refresh token, with an ID token for `subject`.
  CannedResponse rotated(const std::map<std::string, std::string>& form,
                         const std::string& subject = "user-1") {
    const std::string claims = R"({"iss":")" + server_.origin() + R"(","aud":")" +
                               form.at("client_id") + R"(","sub":")" + subject +
                               R"(","exp":4102444800})";
    const std::string n = std::to_string(++issued_);
    return CannedResponse{200,
                          {},
                          R"({"access_token":"access-r)" + n + R"(","refresh_token":"refresh-r)" +
                              n + R"(","id_token":")" +
                              signer_.token(R"({"alg":"RS256","kid":"k1"})", claims) +
                              R"(","expires_in":3600,"token_type":"bearer"})"};
  }

  size_t refreshes() const { return requests_to("/api/accounts/oauth/token").size(); }
};

TEST_F(ChatGptRefresh, ATokenFarFromExpiryIsUsedAndANearOneIsRotated) {
  refresh_answer_ = [this](const auto& form) { return rotated(form); };
  EXPECT_EQ(login_->ensure_credentials([] { return false; }),
            (std::variant<std::string, ChatGptTokenRefusal>(ChatGptTokenRefusal{
                ModelCatalogState::Disabled,
                "Turn on ChatGPT plan usage in Settings \u2192 Bots & accounts."})));
  EXPECT_EQ(ensure(), (std::variant<std::string, ChatGptTokenRefusal>(ChatGptTokenRefusal{
                          ModelCatalogState::SignedOut,
                          "sign in with ChatGPT in Settings \u2192 Bots & accounts to continue"})));
  store_session(62);
  EXPECT_EQ(ensure(), (std::variant<std::string, ChatGptTokenRefusal>("access-0")));
  EXPECT_EQ(refreshes(), 0u);
  store_session(60);
  EXPECT_EQ(ensure(), (std::variant<std::string, ChatGptTokenRefusal>("access-r1")));
  const auto sent = requests_to("/api/accounts/oauth/token");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(pairs_of(sent[0].body), (std::vector<std::pair<std::string, std::string>>{
                                        {"grant_type", "refresh_token"},
                                        {"client_id", "app_1"},
                                        {"refresh_token", "refresh-0"},
                                        {"resource", "https://api.example.test/v1"}}));
  const std::optional<Credentials> saved = stored();
  ASSERT_TRUE(saved && saved->session);
  EXPECT_EQ(saved->session->refresh_token, "refresh-r1");
  EXPECT_EQ(saved->session->scope, kPlanScope);  // the answer had none
  EXPECT_FALSE(saved->pending_refresh);
  EXPECT_EQ(ensure(), (std::variant<std::string, ChatGptTokenRefusal>("access-r1")));
  EXPECT_EQ(refreshes(), 1u);
}

TEST_F(ChatGptRefresh, APendingRefreshSurvivesARestartUntilItsKeyIsPublished) {
  refresh_answer_ = [this](const auto& form) { return rotated(form); };
  store_session(10);
  {
    std::lock_guard lock(mutex_);
    published_kid_ = "k-other";
  }
  EXPECT_EQ(ensure(), (std::variant<std::string, ChatGptTokenRefusal>(ChatGptTokenRefusal{
                          ModelCatalogState::Unavailable,
                          "could not reach OpenAI: ChatGPT identity verification is temporarily "
                          "unavailable"})));
  std::optional<Credentials> saved = stored();
  ASSERT_TRUE(saved && saved->pending_refresh);
  EXPECT_EQ(saved->pending_refresh->session.refresh_token, "refresh-r1");
  EXPECT_EQ(saved->session->refresh_token, "refresh-0");
  restart();
  {
    std::lock_guard lock(mutex_);
    published_kid_ = "k1";
  }
  EXPECT_EQ(ensure(), (std::variant<std::string, ChatGptTokenRefusal>("access-r1")));
  EXPECT_EQ(refreshes(), 1u);
  saved = stored();
  EXPECT_FALSE(saved->pending_refresh);
  EXPECT_EQ(saved->session->refresh_token, "refresh-r1");
}

TEST_F(ChatGptRefresh, ADeadOrRepeatedRefreshTokenEndsTheSessionAndOtherRefusalsKeepIt) {
  const std::string ended =
      "the ChatGPT session expired or was disconnected. Sign in again in Settings.";
  struct Case {
    const char* name;
    CannedResponse answer;
    std::string message;
    bool keeps_session;
  };
  const std::vector<Case> cases = {
      {"repeated token",
       {200,
        {},
        R"({"access_token":"a","refresh_token":"refresh-0","expires_in":60,"token_type":"bearer"})"},
       ended,
       false},
      {"invalid_grant", {400, {}, R"({"error":"invalid_grant"})"}, ended, false},
      {"invalid_request",
       {400, {}, R"({"error":"invalid_request"})"},
       "OpenAI answered 400: invalid_request",
       true},
      {"server error", {500, {}, "oops"}, "OpenAI answered 500: no error code", true},
  };
  for (const Case& c : cases) {
    refresh_answer_ = [&c](const auto&) { return c.answer; };
    store_session(0);
    const auto result = ensure();
    ASSERT_TRUE(std::holds_alternative<ChatGptTokenRefusal>(result)) << c.name;
    EXPECT_EQ(std::get<ChatGptTokenRefusal>(result).message, c.message) << c.name;
    EXPECT_EQ(stored()->session.has_value(), c.keeps_session) << c.name;
    EXPECT_EQ(login_->status().phase,
              c.keeps_session ? ChatGptPhase::SignedIn : ChatGptPhase::SignedOut)
        << c.name;
  }
}

TEST_F(ChatGptSignIn, RegistersOnTheFirstSignInAndReusesTheClientAskingConsentAgain) {
  EXPECT_EQ(login_->status(), (ChatGptStatus{ChatGptPhase::SignedOut, {}, {}}));
  EXPECT_EQ(login_->start_sign_in().phase, ChatGptPhase::SigningIn);
  auto query = next_browser_query();
  ASSERT_FALSE(query.empty());
  // A second start while waiting starts nothing.
  EXPECT_EQ(login_->start_sign_in().phase, ChatGptPhase::SigningIn);
  EXPECT_EQ(query["client_id"], "dynamic_agent_client");
  EXPECT_EQ(query["agent_name_hint"], "Vesk");
  EXPECT_TRUE(query["ext_agent_host_id"].starts_with("urn:uuid:"));
  EXPECT_EQ(query["scope"],
            "openid profile email offline_access resource.invoke chatgpt.tokens.use.direct");
  EXPECT_EQ(query["resource"], "https://api.example.test/v1");
  EXPECT_EQ(query["code_challenge_method"], "S256");
  EXPECT_EQ(query["code_challenge"].size(), 43u);
  EXPECT_EQ(query.count("prompt"), 0u);
  EXPECT_EQ(last_query_text_.find('+'), std::string::npos);
  EXPECT_NE(last_query_text_.find("openid%20profile"), std::string::npos);
  std::vector<std::string> keys;
  for (auto& [k, v] : pairs_of(last_query_text_)) keys.push_back(k);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"client_id", "agent_name_hint", "ext_agent_host_id",
                                      "response_type", "redirect_uri", "scope", "resource", "state",
                                      "nonce", "code_challenge_method", "code_challenge"}));
  EXPECT_EQ(callback(query, "code=c+1&state=" + query["state"] + "&client_id=app_1"),
            "HTTP/1.1 200 OK");
  ChatGptStatus done = wait_for_phase(ChatGptPhase::SignedIn);
  EXPECT_EQ(done, (ChatGptStatus{ChatGptPhase::SignedIn, "ana@example.test",
                                 "ChatGPT plan use is not enabled for this account"}));
  const auto exchanged = requests_to("/api/accounts/oauth/token");
  ASSERT_EQ(exchanged.size(), 1u);
  std::vector<std::string> form_keys;
  for (auto& [k, v] : pairs_of(exchanged[0].body)) form_keys.push_back(k);
  EXPECT_EQ(form_keys, (std::vector<std::string>{"grant_type", "client_id", "code", "code_verifier",
                                                 "redirect_uri", "resource"}));
  const auto form = map_of(exchanged[0].body);
  EXPECT_EQ(form.at("client_id"), "app_1");
  EXPECT_EQ(form.at("code"), "c+1");
  EXPECT_EQ(form.at("code_verifier").size(), 43u);
  EXPECT_EQ(form.at("redirect_uri"), query["redirect_uri"]);

  const fs::path file = chatgpt_credentials_path(home_ / "bots");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = vesk::testing::read_file(file);
  EXPECT_EQ(text.find("access-1"), std::string::npos);
  EXPECT_EQ(text.find("refresh-1"), std::string::npos);
  std::optional<Credentials> saved = stored();
  ASSERT_TRUE(saved && saved->session);
  EXPECT_EQ(saved->client_id, "app_1");
  EXPECT_TRUE(saved->plan_consent_missing);
  EXPECT_EQ(saved->session->refresh_token, "refresh-1");
  EXPECT_EQ(saved->account, (Identity{"user-1", "ana@example.test"}));

  // The second sign-in reuses the client, names the account and asks for consent again.
  scope_ = kPlanScope;
  login_->start_sign_in();
  query = next_browser_query();
  EXPECT_EQ(query["client_id"], "app_1");
  EXPECT_EQ(query.count("agent_name_hint"), 0u);
  EXPECT_EQ(query["login_hint"], "ana@example.test");
  EXPECT_EQ(query["prompt"], "consent");
  EXPECT_EQ(callback(query, "code=c2&state=" + query["state"]), "HTTP/1.1 200 OK");
  done = wait_for_phase(ChatGptPhase::SignedIn);
  EXPECT_EQ(done, (ChatGptStatus{ChatGptPhase::SignedIn, "ana@example.test", std::nullopt}));
  EXPECT_FALSE(stored()->plan_consent_missing);

  // A restart shows the stored session.
  ChatGptLoginSettings again = login_->settings();
  EXPECT_EQ(ChatGptLogin(again).status(), done);
}

TEST(SignInCallbackTarget, ThePathIsReadAsAUrlReadsIt) {
  const SignInCallback authorized = SignInAuthorized{"c", "s", std::nullopt};
  const std::vector<std::pair<std::string, std::optional<SignInCallback>>> cases = {
      {"/auth/callback?code=c&state=s", authorized},
      {"/auth/./callback?code=c&state=s", authorized},
      {"/auth/x/../callback?code=c&state=s", authorized},
      {"/x/%2E%2e/auth/%2e/callback?code=c&state=s", authorized},
      {"\\auth\\callback?code=c&state=s", authorized},
      {"/auth/callback?code=c&state=s\x01 ", authorized},
      {"/auth/call\tback?code=c&state=s#fragment", authorized},
      {"/auth/callback?code=a+b&state=s", SignInAuthorized{"a+b", "s", std::nullopt}},
      {"/auth/callback/?code=c&state=s", std::nullopt},
      {"/auth/callback/.?code=c&state=s", std::nullopt},
      {"/auth/%63allback?code=c&state=s", std::nullopt},
      {"/auth/callback/..?code=c&state=s", std::nullopt},
      {"auth/callback?code=c&state=s", std::nullopt},
      {"//host/auth/callback?code=c&state=s", std::nullopt},
  };
  for (const auto& [target, expected] : cases) {
    EXPECT_EQ(parse_sign_in_callback(target), expected) << target;
  }
}

TEST_F(ChatGptSignIn, OnlyTheAttemptsOwnCallbackEndsTheWait) {
  login_->start_sign_in();
  const auto query = next_browser_query();
  ASSERT_FALSE(query.empty());
  const uint16_t port = port_of(query);
  const std::string state = query.at("state");
  const std::string not_found = "HTTP/1.1 404 Not Found";
  EXPECT_EQ(send_raw(port, "GET /favicon.ico HTTP/1.1\r\n\r\n"), not_found);
  EXPECT_EQ(callback(query, "code=c&state=wrong"), not_found);
  EXPECT_EQ(callback(query, "code=a&code=b&state=" + state), not_found);
  EXPECT_EQ(send_raw(port, "POST /auth/callback?code=c&state=" + state + " HTTP/1.1\r\n\r\n"),
            not_found);
  EXPECT_EQ(send_raw(port, "GET /auth/callback?code=c&state=" + state + std::string(4100, 'x') +
                               " HTTP/1.1\r\n\r\n"),
            not_found);
  // A head that stays incomplete is answered too, once its two seconds are over.
  const auto sent = std::chrono::steady_clock::now();
  EXPECT_EQ(send_raw(port, "GET /auth/callback?code=c&state=" + state), not_found);
  EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(1900));
  // A request line that is not UTF-8 is not the callback.
  EXPECT_EQ(send_raw(port, "GET /auth/callback?code=c&state=" + state + "&x=\xff HTTP/1.1\n"),
            not_found);
  EXPECT_EQ(login_->status().phase, ChatGptPhase::SigningIn);
  // The request line is all that is read before the answer: it may end in a bare line feed and
  // need no header after it, and holds at most 4,096 bytes with its line feed.
  const auto line_of = [&](size_t size) {
    const std::string start = " GET\t/auth/./callback?error=access_denied&state=" + state + "&x=";
    const std::string end = " HTTP/1.1\n";
    return start + std::string(size - start.size() - end.size(), 'x') + end;
  };
  EXPECT_EQ(send_raw(port, line_of(4097)), not_found);
  EXPECT_EQ(login_->status().phase, ChatGptPhase::SigningIn);
  const auto line_sent = std::chrono::steady_clock::now();
  EXPECT_EQ(send_raw(port, line_of(4096)), "HTTP/1.1 200 OK");
  EXPECT_LT(std::chrono::steady_clock::now() - line_sent, std::chrono::milliseconds(1500));
  EXPECT_EQ(wait_for_phase(ChatGptPhase::Failed).detail, "the sign-in was refused in the browser");
  EXPECT_TRUE(requests_to("/api/accounts/oauth/token").empty());
}

TEST_F(ChatGptSignIn, ASlowPeerHoldsUpNoOtherAndIsCutAtTheHeadLimit) {
  login_->start_sign_in();
  const auto query = next_browser_query();
  ASSERT_FALSE(query.empty());
  std::atomic<bool> stop{false};
  EXPECT_TRUE(trickle(port_of(query), stop));
  EXPECT_EQ(login_->status().phase, ChatGptPhase::SigningIn);

  // While another peer trickles, the browser's callback is answered.
  std::atomic<bool> sending{false};
  auto slow =
      std::async(std::launch::async, [&] { return trickle(port_of(query), stop, &sending); });
  ASSERT_TRUE(vesk::testing::eventually([&] { return sending.load(); }));
  EXPECT_EQ(callback(query, "code=c&state=" + query.at("state") + "&client_id=app_1"),
            "HTTP/1.1 200 OK");
  EXPECT_EQ(wait_for_phase(ChatGptPhase::SignedIn).phase, ChatGptPhase::SignedIn);
  stop = true;
  slow.get();
}

TEST_F(ChatGptSignIn, AnotherUsersCallbackIsRefusedUnread) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  login_->start_sign_in();
  const auto query = next_browser_query();
  ASSERT_FALSE(query.empty());
  const std::string request = "GET /auth/callback?code=c&state=" + query.at("state") +
                              "&client_id=app_1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  EXPECT_EQ(vesk::testing::send_as_other_user(port_of(query), request), "closed");
  EXPECT_EQ(login_->status().phase, ChatGptPhase::SigningIn);
  EXPECT_TRUE(requests_to("/api/accounts/oauth/token").empty());
  EXPECT_EQ(send_raw(port_of(query), request), "HTTP/1.1 200 OK");
  EXPECT_EQ(wait_for_phase(ChatGptPhase::SignedIn).phase, ChatGptPhase::SignedIn);
}

TEST_F(ChatGptSignIn, AnAttemptWithoutACallbackEndsWhenItsWaitIsOver) {
  ChatGptLoginSettings settings = login_->settings();
  settings.callback_wait = std::chrono::seconds(1);
  login_ = std::make_shared<ChatGptLogin>(std::move(settings));
  login_->start_sign_in();
  EXPECT_EQ(wait_for_phase(ChatGptPhase::Failed).detail, "the sign-in did not finish in time");
}

TEST_F(ChatGptSignIn, AListenerTheSystemRefusesEndsTheAttemptWithTheSystemsMessage) {
  int told[2];
  ASSERT_EQ(::pipe(told), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto logger = std::make_unique<KeptInfo>();
    KeptInfo* kept = logger.get();
    log::install(std::move(logger));
    log::set_max_level(log::Level::Info);
    std::string detail = "could not refuse sockets";
    if (refuse_new_sockets()) {
      login_->start_sign_in();
      detail = wait_for_phase(ChatGptPhase::Failed).detail.value_or("no detail");
    }
    for (const std::string& line : kept->lines()) detail += "\n" + line;
    (void)!::write(told[1], detail.data(), detail.size());
    ::_exit(0);
  }
  ::close(told[1]);
  std::string detail;
  char buffer[256];
  ssize_t n = 0;
  while ((n = ::read(told[0], buffer, sizeof buffer)) > 0) detail.append(buffer, size_t(n));
  ::close(told[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(detail,
            "could not finish the sign-in on this computer: Permission denied\n"
            "ChatGPT sign-in started: registering Vesk with OpenAI\n"
            "ChatGPT sign-in did not finish: could not finish the sign-in on this computer: "
            "Permission denied");
}

TEST_F(ChatGptSignIn, CredentialsThatCannotBeSavedEndTheAttemptWithTheSystemsMessage) {
  const fs::path file = chatgpt_credentials_path(home_ / "bots");
  struct Case {
    const char* what;
    std::function<void()> prepare;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"a file where the folder goes", [&] { std::ofstream(file.parent_path()) << "x"; },
       "Not a directory"},
      {"a folder where the file goes", [&] { fs::create_directories(file); }, "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(file.parent_path());
    c.prepare();
    login_->start_sign_in();
    EXPECT_EQ(wait_for_phase(ChatGptPhase::Failed).detail,
              std::string("could not finish the sign-in on this computer: ") + c.message);
  }
}

TEST_F(ChatGptSignIn, AFirstCallbackWithoutAClientIdIsRefused) {
  login_->start_sign_in();
  const auto query = next_browser_query();
  ASSERT_FALSE(query.empty());
  EXPECT_EQ(callback(query, "code=c&state=" + query.at("state")), "HTTP/1.1 200 OK");
  EXPECT_EQ(wait_for_phase(ChatGptPhase::Failed).detail,
            "OpenAI did not issue a client ID for Vesk");
  EXPECT_EQ(stored()->client_id, "");
}

TEST_F(ChatGptSignIn, ARefusedCodeOrAnotherAccountEndsTheAttempt) {
  save_chatgpt_credentials(chatgpt_credentials_path(home_ / "bots"), *sealer_,
                           Credentials{"app_1", "urn:uuid:h", Identity{"user-1", std::nullopt},
                                       false, std::nullopt, std::nullopt});
  login_->start_sign_in();
  auto query = next_browser_query();
  ASSERT_FALSE(query.empty());
  EXPECT_EQ(callback(query, "code=refused&state=" + query.at("state")), "HTTP/1.1 200 OK");
  EXPECT_EQ(wait_for_phase(ChatGptPhase::Failed).detail,
            "ChatGPT did not accept this sign-in code. Start a new sign-in in Settings.");
  {
    std::lock_guard lock(mutex_);
    subject_ = "user-2";
  }
  login_->start_sign_in();
  query = next_browser_query();
  ASSERT_FALSE(query.empty());
  EXPECT_EQ(callback(query, "code=c&state=" + query.at("state")), "HTTP/1.1 200 OK");
  {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [&] {
      return events_.size() >= 4 && events_.back().phase == ChatGptPhase::Failed;
    });
  }
  EXPECT_EQ(login_->status().detail, "OpenAI answered for another account than the one signed in");
  EXPECT_FALSE(stored()->session);
}

TEST_F(ChatGptSignIn, SignOutRevokesTheNewestTokenAndForgetsTheSessionEvenUnconfirmed) {
  // No file: signed out, nothing made.
  EXPECT_EQ(login_->sign_out(), (ChatGptStatus{ChatGptPhase::SignedOut, {}, {}}));
  EXPECT_FALSE(fs::exists(chatgpt_credentials_path(home_ / "bots")));

  Session session{"user-1", "ana@example.test", "id", "access", "refresh-old", 1, kPlanScope, {}};
  Session pending = session;
  pending.refresh_token = "refresh-new";
  save_chatgpt_credentials(
      chatgpt_credentials_path(home_ / "bots"), *sealer_,
      Credentials{"app_1", "urn:uuid:h", std::nullopt, false, session, PendingRefresh{pending, 2}});
  EXPECT_EQ(login_->sign_out(), (ChatGptStatus{ChatGptPhase::SignedOut, {}, {}}));
  const auto revoked = requests_to("/api/accounts/oauth/revoke");
  ASSERT_EQ(revoked.size(), 1u);
  EXPECT_EQ(
      pairs_of(revoked[0].body),
      (std::vector<std::pair<std::string, std::string>>{
          {"token", "refresh-new"}, {"token_type_hint", "refresh_token"}, {"client_id", "app_1"}}));
  EXPECT_EQ(stored(), (Credentials{"app_1", "urn:uuid:h", Identity{"user-1", "ana@example.test"},
                                   false, std::nullopt, std::nullopt}));

  // An unconfirmed revocation still signs out, and says so.
  save_chatgpt_credentials(chatgpt_credentials_path(home_ / "bots"), *sealer_,
                           Credentials{"app_1", "urn:uuid:h", std::nullopt, false, session, {}});
  {
    std::lock_guard lock(mutex_);
    revoke_drops_ = true;
  }
  EXPECT_EQ(login_->sign_out(),
            (ChatGptStatus{ChatGptPhase::SignedOut, std::nullopt,
                           "OpenAI did not confirm the sign-out (could not reach OpenAI: the OAuth "
                           "request did not complete). Vesk removed the session anyway."}));
  EXPECT_FALSE(stored()->session);
}

TEST_F(ChatGptSignIn, ASignOutDuringTheWaitCancelsTheAttemptSilently) {
  login_->start_sign_in();
  const auto query = next_browser_query();
  ASSERT_FALSE(query.empty());
  EXPECT_EQ(login_->sign_out().phase, ChatGptPhase::SignedOut);
  // The superseded attempt's listener closes; the status and events stay as the sign-out left them.
  for (int i = 0; i < 200 && send_raw(port_of(query), "GET / HTTP/1.1\r\n\r\n") != "no connection";
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(send_raw(port_of(query), "GET / HTTP/1.1\r\n\r\n"), "no connection");
  std::lock_guard lock(mutex_);
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[0].phase, ChatGptPhase::SigningIn);
  EXPECT_EQ(events_[1].phase, ChatGptPhase::SignedOut);
  EXPECT_EQ(login_->status().phase, ChatGptPhase::SignedOut);
}

}  // namespace
}  // namespace vesk::desktop::bots
