#include "desktop/bots/engines/chatgpt_login.hpp"

#include <pthread.h>

#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "core/error/whole_text.hpp"
#include "core/fs/unix_secs.hpp"
#include "core/json/text.hpp"
#include "core/json/uuid.hpp"
#include "core/text/utf8.hpp"
#include "desktop/bots/engines/sign_in_callback.hpp"
#include "desktop/ipc/ipc_error.hpp"
#include "desktop/log/log.hpp"
#include "github/callback_connections.hpp"
#include "github/loopback_sign_in.hpp"
#include "github/user_tokens.hpp"

namespace vesk::desktop::bots {
namespace {

using Kind = ChatGptLoginError::Kind;

constexpr std::string_view kScope =
    "openid profile email offline_access resource.invoke chatgpt.tokens.use.direct";
constexpr const char* kPlanUseText = "ChatGPT plan use is not enabled for this account";

ChatGptLoginError local_failure(int error) {
  return ChatGptLoginError(Kind::LocalFailure, std::strerror(error));
}

// The answer page: the attempt's callback, or anything else.
std::string answer(bool ours) {
  const std::string body =
      ours ? "Vesk received the answer. You can close this tab." : "Nothing to see here.";
  return std::string("HTTP/1.1 ") + (ours ? "200 OK" : "404 Not Found") +
         "\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: "
         "no-store\r\nReferrer-Policy: no-referrer\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// The target of a "GET <target> ..." request line: a line of UTF-8 text that splits at white
// space into "GET", the target and whatever follows.
std::optional<std::string> get_target(std::string_view line) {
  if (!core::json::text::valid_utf8(line)) return std::nullopt;
  std::vector<std::string_view> pieces;
  size_t pos = 0, piece_start = 0;
  const auto end_piece = [&](size_t end) {
    if (end > piece_start) pieces.push_back(line.substr(piece_start, end - piece_start));
  };
  while (pos < line.size() && pieces.size() < 2) {
    const size_t at = pos;
    const std::optional<char32_t> c = core::text::next_code_point(line, pos);
    if (c && core::text::is_whitespace(*c)) {
      end_piece(at);
      piece_start = pos;
    }
  }
  if (pieces.size() < 2) end_piece(pos);
  if (pieces.size() < 2 || pieces[0] != "GET") return std::nullopt;
  return std::string(pieces[1]);
}

std::string with_plus_as_space(std::string query) {
  std::string out;
  for (const char c : query) {
    if (c == '+') {
      out += "%20";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

ChatGptStatus chatgpt_status_from_session(const Session& session) {
  ChatGptStatus status{ChatGptPhase::SignedIn, session.email, std::nullopt};
  if (!scope_has_plan_use(session.scope)) status.detail = kPlanUseText;
  return status;
}

ChatGptLogin::ChatGptLogin(ChatGptLoginSettings settings)
    : settings_(std::move(settings)), client_(chatgpt_oauth_client(settings_.services)) {
  if (!settings_.sealer) return;
  const std::optional<Credentials> stored =
      load_chatgpt_credentials(settings_.credentials_path, *settings_.sealer);
  if (stored && stored->session) status_ = chatgpt_status_from_session(*stored->session);
}

ChatGptStatus ChatGptLogin::status() const {
  std::lock_guard lock(state_mutex_);
  return status_;
}

void ChatGptLogin::announce() const {
  if (settings_.notify) settings_.notify(status());
}

bool ChatGptLogin::attempt_current(uint64_t attempt) const {
  std::lock_guard lock(state_mutex_);
  return attempt == attempt_ && status_.phase == ChatGptPhase::SigningIn;
}

void ChatGptLogin::check_current(uint64_t attempt) const {
  if (!attempt_current(attempt)) throw ChatGptLoginError(Kind::Cancelled);
}

void ChatGptLogin::save(const Credentials& credentials) const {
  try {
    save_chatgpt_credentials(settings_.credentials_path, *settings_.sealer, credentials);
  } catch (const std::system_error& e) {
    throw ChatGptLoginError(Kind::LocalFailure, ipc::error_message(e));
  }
}

ChatGptStatus ChatGptLogin::start_sign_in() {
  uint64_t attempt = 0;
  {
    std::lock_guard lock(state_mutex_);
    if (busy_ || status_.phase == ChatGptPhase::SigningIn) return status_;
    attempt = ++attempt_;
    status_.phase = ChatGptPhase::SigningIn;
    status_.detail.reset();
  }
  announce();
  try {
    std::thread([self = shared_from_this(), attempt] {
      ::pthread_setname_np(::pthread_self(), "chatgpt-sign-in");
      try {
        const ChatGptStatus done = self->sign_in(attempt);
        self->finish_sign_in(attempt, &done, {});
      } catch (const ChatGptLoginError& e) {
        self->finish_sign_in(attempt, nullptr, e.message());
      } catch (const std::exception& e) {
        self->finish_sign_in(
            attempt, nullptr,
            ChatGptLoginError(Kind::LocalFailure, ipc::error_message(e)).message());
      }
    }).detach();
  } catch (const std::system_error& e) {
    finish_sign_in(attempt, nullptr,
                   ChatGptLoginError(Kind::LocalFailure, ipc::error_message(e)).message());
  }
  return status();
}

void ChatGptLogin::finish_sign_in(uint64_t attempt, const ChatGptStatus* done,
                                  const std::string& failure) {
  {
    std::lock_guard lock(state_mutex_);
    if (attempt != attempt_ || status_.phase != ChatGptPhase::SigningIn) return;
    if (done) {
      log::info(kChatGptLogTarget, "ChatGPT sign-in finished");
      status_ = *done;
    } else {
      log::error(kChatGptLogTarget, "ChatGPT sign-in did not finish: " + failure);
      status_.detail = failure;
      status_.phase = ChatGptPhase::Failed;
    }
  }
  announce();
}

ChatGptStatus ChatGptLogin::sign_in(uint64_t attempt) {
  if (!settings_.sealer) throw ChatGptLoginError(Kind::LocalFailure, "no secret key");
  Credentials credentials;
  std::optional<Identity> expected;
  {
    std::lock_guard lock(credentials_mutex_);
    check_current(attempt);
    std::optional<Credentials> stored =
        load_chatgpt_credentials(settings_.credentials_path, *settings_.sealer);
    if (!stored) {
      stored = Credentials{};
      stored->host_id = "urn:uuid:" + core::json::Uuid::v4().to_string();
      save(*stored);
    }
    credentials = std::move(*stored);
    expected = expected_identity(credentials);
  }
  const bool registered = valid_client_id(credentials.client_id);
  // Told before the listener is bound, so that a refused listener still shows the attempt began.
  log::info(kChatGptLogTarget, registered
                                   ? "ChatGPT sign-in started: with the client already registered"
                                   : "ChatGPT sign-in started: registering Vesk with OpenAI");
  // The listener at a port of the system's choice, with the PKCE verifier and its challenge. The
  // verifier is 32 bytes of the system's random source: as many as two UUIDs hold, without the
  // bits a UUID fixes.
  std::optional<github::LoopbackSignIn> loopback;
  try {
    loopback.emplace(github::start_loopback_sign_in(settings_.services.api_base));
  } catch (const github::SignInStartError& e) {
    // A listener the system refused is told with the system's own message.
    if (e.system_error() != 0) throw local_failure(e.system_error());
    throw ChatGptLoginError(Kind::LocalFailure, ipc::error_message(e));
  }
  const std::string state = core::json::Uuid::v4().to_string();
  const std::string nonce = core::json::Uuid::v4().to_string();
  const std::string port =
      loopback->listener_address.substr(loopback->listener_address.rfind(':') + 1);
  const std::string redirect = "http://127.0.0.1:" + port + "/auth/callback";
  FormFields query = {
      {"client_id", registered ? credentials.client_id : std::string(kPlaceholderClientId)}};
  if (!registered) query.emplace_back("agent_name_hint", "Vesk");
  query.insert(query.end(), {{"ext_agent_host_id", credentials.host_id},
                             {"response_type", "code"},
                             {"redirect_uri", redirect},
                             {"scope", std::string(kScope)},
                             {"resource", settings_.services.api_base},
                             {"state", state},
                             {"nonce", nonce},
                             {"code_challenge_method", "S256"},
                             {"code_challenge", loopback->code_challenge}});
  if (expected && expected->email) query.emplace_back("login_hint", *expected->email);
  if (registered && credentials.plan_consent_missing) query.emplace_back("prompt", "consent");
  const std::string url = settings_.services.auth_origin + "/api/accounts/authorize?" +
                          with_plus_as_space(github::form_encode(query));
  if (settings_.open_browser) settings_.open_browser(url);

  // Wait for the browser to come back with this attempt's state.
  const auto deadline = std::chrono::steady_clock::now() + settings_.callback_wait;
  std::optional<SignInCallback> callback;
  github::CallbackConnections connections(loopback->listener, settings_.callback_head_limit,
                                          answer(false),
                                          github::CallbackConnections::HeadEnd::RequestLine);
  const github::CallbackConnections::Answer served = [&](std::string_view line) {
    std::optional<SignInCallback> read;
    if (const std::optional<std::string> target = get_target(line)) {
      read = parse_sign_in_callback(*target);
    }
    const bool ours =
        !callback && read &&
        std::visit([](const auto& c) -> const std::string& { return c.state; }, *read) == state &&
        attempt_current(attempt);
    if (ours) callback = std::move(read);
    return answer(ours);
  };
  while (!callback) {
    check_current(attempt);
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) throw ChatGptLoginError(Kind::TimedOut);
    try {
      connections.serve(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now),
                        served);
    } catch (const std::system_error& e) {
      throw local_failure(e.code().value());
    }
  }
  connections.finish(std::chrono::seconds(1));
  if (std::holds_alternative<SignInDenied>(*callback))
    throw ChatGptLoginError(Kind::RefusedInBrowser);
  const SignInAuthorized& authorized = std::get<SignInAuthorized>(*callback);

  std::lock_guard lock(credentials_mutex_);
  check_current(attempt);
  if (registered) {
    if (authorized.client_id && *authorized.client_id != credentials.client_id) {
      throw ChatGptLoginError(Kind::OtherAccount);
    }
  } else {
    if (!authorized.client_id || !valid_client_id(*authorized.client_id)) {
      throw ChatGptLoginError(Kind::NoClientId);
    }
    credentials.client_id = *authorized.client_id;
    save(credentials);
  }
  log::info(kChatGptLogTarget,
            "ChatGPT sent the authorization callback; exchanging its one-time code");
  TokenResponse answer_tokens;
  try {
    answer_tokens = read_token_response(oauth_post(client_, chatgpt_token_url(settings_.services),
                                                   {{"grant_type", "authorization_code"},
                                                    {"client_id", credentials.client_id},
                                                    {"code", authorized.code},
                                                    {"code_verifier", loopback->code_verifier},
                                                    {"redirect_uri", redirect},
                                                    {"resource", settings_.services.api_base}}));
  } catch (const ChatGptLoginError& e) {
    if (e.kind() == Kind::Answered && e.status() == 400 && e.code() == "invalid_grant") {
      throw ChatGptLoginError(Kind::CodeRejected);
    }
    throw;
  }
  const Jwks keys = fetch_openai_jwks(client_, settings_.services);
  const IdTokenCheck check =
      verify_id_token(answer_tokens.id_token, keys, settings_.services.auth_origin,
                      credentials.client_id, nonce, core::fs::unix_seconds_now());
  if (!check.identity) throw ChatGptLoginError(Kind::IdTokenRejected, check.reason);
  if (expected && expected->subject != check.identity->subject) {
    throw ChatGptLoginError(Kind::OtherAccount);
  }
  const bool plan_use = scope_has_plan_use(answer_tokens.scope);
  if (plan_use && !usable_token_answer(answer_tokens)) {
    throw ChatGptLoginError(Kind::UnusableCredentials);
  }
  const int64_t now = core::fs::unix_seconds_now();
  credentials.session = Session{
      check.identity->subject,     check.identity->email,
      answer_tokens.id_token,      answer_tokens.access_token,
      answer_tokens.refresh_token, add_seconds_capped(now, answer_tokens.expires_in),
      answer_tokens.scope,         earliest_refresh_seconds(answer_tokens.earliest_refresh_at)};
  credentials.pending_refresh.reset();
  credentials.account = *check.identity;
  credentials.plan_consent_missing = !plan_use;
  save(credentials);
  return ChatGptStatus{ChatGptPhase::SignedIn, check.identity->email,
                       plan_use ? std::nullopt : std::optional<std::string>(kPlanUseText)};
}

ChatGptStatus ChatGptLogin::sign_out() {
  uint64_t ticket = 0;
  {
    std::lock_guard lock(state_mutex_);
    if (!busy_) {
      ++attempt_;
      busy_ = true;
    }
    ticket = attempt_;
  }
  std::lock_guard credentials_lock(credentials_mutex_);
  {
    std::lock_guard lock(state_mutex_);
    if (attempt_ != ticket || !busy_) return status_;
  }
  ChatGptStatus outcome{ChatGptPhase::SignedOut, std::nullopt, std::nullopt};
  std::optional<Credentials> stored;
  if (settings_.sealer) {
    stored = load_chatgpt_credentials(settings_.credentials_path, *settings_.sealer);
  }
  const Session* chosen = nullptr;
  if (stored) {
    chosen = stored->pending_refresh ? &stored->pending_refresh->session
                                     : (stored->session ? &*stored->session : nullptr);
  }
  if (chosen) {
    if (!chosen->refresh_token.empty()) {
      try {
        oauth_post(client_, settings_.services.auth_origin + "/api/accounts/oauth/revoke",
                   {{"token", chosen->refresh_token},
                    {"token_type_hint", "refresh_token"},
                    {"client_id", stored->client_id}});
      } catch (const ChatGptLoginError& e) {
        log::error(kChatGptLogTarget,
                   std::string("could not revoke the ChatGPT session: ") + e.message());
        outcome.detail = std::string("OpenAI did not confirm the sign-out (") + e.message() +
                         "). Vesk removed the session anyway.";
      }
    }
    forget_chatgpt_session(*stored);
    try {
      save_chatgpt_credentials(settings_.credentials_path, *settings_.sealer, *stored);
    } catch (const std::system_error& e) {
      outcome =
          ChatGptStatus{ChatGptPhase::Failed, std::nullopt,
                        std::string("could not forget the session: ") + core::error_message(e)};
    }
  }
  {
    std::lock_guard lock(state_mutex_);
    status_ = outcome;
    busy_ = false;
  }
  announce();
  return outcome;
}

}  // namespace vesk::desktop::bots
