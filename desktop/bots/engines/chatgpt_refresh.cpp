// The credentials check every ChatGPT request of the engine passes first, and the refresh of an
// expiring session: the rotated refresh token is saved (as a pending refresh) before its new ID
// token is verified, so a verification that cannot finish now loses nothing.
#include <array>
#include <chrono>
#include <limits>

#include "core/fs/unix_secs.hpp"
#include "desktop/bots/engines/chatgpt_login.hpp"

namespace vesk::desktop::bots {
namespace {

using Kind = ChatGptLoginError::Kind;

constexpr int64_t kRefreshMargin = 60;
constexpr std::array<std::string_view, 6> kDeadRefreshCodes = {
    "invalid_grant",         "token_expired",         "refresh_token_reused",
    "invalid_refresh_token", "refresh_token_expired", "refresh_token_invalidated"};

bool dead_refresh(const ChatGptLoginError& e) {
  if (e.kind() != Kind::Answered || (e.status() != 400 && e.status() != 401) || !e.code()) {
    return false;
  }
  for (const std::string_view code : kDeadRefreshCodes) {
    if (*e.code() == code) return true;
  }
  return false;
}

// The token of a session that is used as it is.
std::string current_token(const Session& session, int64_t now) {
  if (now >= session.expires_at) throw ChatGptLoginError(Kind::RefreshNotYet);
  if (!printable_token(session.access_token)) throw ChatGptLoginError(Kind::SessionEnded);
  return session.access_token;
}

}  // namespace

void ChatGptLogin::end_session(Credentials& credentials) {
  forget_chatgpt_session(credentials);
  save(credentials);
  throw ChatGptLoginError(Kind::SessionEnded);
}

std::string ChatGptLogin::adopt(Credentials& credentials, Session session) {
  std::optional<ChatGptLoginError> refusal;
  std::string token;
  if (!scope_has_plan_use(session.scope)) {
    refusal = ChatGptLoginError(Kind::PlanUseDisabled);
  } else {
    try {
      token = current_token(session, core::fs::unix_seconds_now());
    } catch (const ChatGptLoginError& e) {
      refusal = e;
    }
  }
  credentials.account = Identity{session.subject, session.email};
  credentials.plan_consent_missing = !scope_has_plan_use(session.scope);
  credentials.session = std::move(session);
  credentials.pending_refresh.reset();
  save(credentials);
  if (refusal) throw *refusal;
  return token;
}

std::string ChatGptLogin::verify_pending(Credentials& credentials, const Identity& expected) {
  PendingRefresh pending = std::move(*credentials.pending_refresh);
  credentials.pending_refresh.reset();
  const Jwks keys = fetch_openai_jwks(client_, settings_.services);
  const IdTokenCheck check =
      verify_id_token(pending.session.id_token, keys, settings_.services.auth_origin,
                      credentials.client_id, std::nullopt, pending.received_at);
  if (!check.identity) {
    if (check.reason == "no published key matches") {
      throw ChatGptLoginError(Kind::Unreachable,
                              "ChatGPT identity verification is temporarily unavailable");
    }
    end_session(credentials);
  }
  if (check.identity->subject != expected.subject) end_session(credentials);
  pending.session.subject = check.identity->subject;
  pending.session.email = check.identity->email ? check.identity->email : expected.email;
  return adopt(credentials, std::move(pending.session));
}

std::string ChatGptLogin::checked_token(Credentials& credentials, const Identity& expected) {
  if (expected.subject.empty() || expected.subject != credentials.session->subject) {
    end_session(credentials);
  }
  if (credentials.pending_refresh) return verify_pending(credentials, expected);
  const Session& session = *credentials.session;
  if (!scope_has_plan_use(session.scope)) throw ChatGptLoginError(Kind::PlanUseDisabled);
  const int64_t now = core::fs::unix_seconds_now();
  if ((session.earliest_refresh_at && now < *session.earliest_refresh_at) ||
      add_seconds_capped(now, kRefreshMargin) < session.expires_at) {
    return current_token(session, now);
  }
  if (!printable_token(session.refresh_token)) end_session(credentials);
  RefreshResponse answer;
  try {
    const std::string body = oauth_post(client_, chatgpt_token_url(settings_.services),
                                        {{"grant_type", "refresh_token"},
                                         {"client_id", credentials.client_id},
                                         {"refresh_token", session.refresh_token},
                                         {"resource", settings_.services.api_base}});
    answer = read_refresh_response(body);
  } catch (const ChatGptLoginError& e) {
    if (dead_refresh(e) || e.kind() == Kind::UnusableCredentials) end_session(credentials);
    throw;
  }
  if (!usable_token_answer(answer) || answer.refresh_token == session.refresh_token ||
      (answer.id_token && answer.id_token->empty())) {
    end_session(credentials);
  }
  Session refreshed = session;
  refreshed.access_token = answer.access_token;
  refreshed.refresh_token = answer.refresh_token;
  if (answer.id_token) refreshed.id_token = *answer.id_token;
  if (answer.scope) refreshed.scope = *answer.scope;
  refreshed.expires_at = add_seconds_capped(now, answer.expires_in);
  refreshed.earliest_refresh_at = earliest_refresh_seconds(answer.earliest_refresh_at);
  if (!answer.id_token) return adopt(credentials, std::move(refreshed));
  credentials.pending_refresh = PendingRefresh{std::move(refreshed), now};
  save(credentials);
  return verify_pending(credentials, expected);
}

std::variant<std::string, ChatGptTokenRefusal> ChatGptLogin::ensure_credentials(
    const std::function<bool()>& plan_use_enabled) {
  if (!plan_use_enabled || !plan_use_enabled()) {
    return ChatGptTokenRefusal{ModelCatalogState::Disabled,
                               "Turn on ChatGPT plan usage in Settings \u2192 Bots & accounts."};
  }
  std::variant<std::string, ChatGptLoginError> result = ChatGptLoginError(Kind::SignInRequired);
  std::unique_lock credentials_lock(credentials_mutex_);
  uint64_t attempt = 0;
  bool checked = false;
  {
    std::lock_guard lock(state_mutex_);
    if (busy_ || status_.phase == ChatGptPhase::SigningIn) {
      result = ChatGptLoginError(Kind::ChangeInProgress);
    } else if (status_.phase == ChatGptPhase::SignedIn) {
      attempt = attempt_;
      checked = true;
    }
  }
  bool changed = false;
  if (checked) {
    std::optional<Credentials> credentials;
    if (settings_.sealer) {
      credentials = load_chatgpt_credentials(settings_.credentials_path, *settings_.sealer);
    }
    if (credentials) {
      const std::optional<Identity> expected = expected_identity(*credentials);
      if (valid_client_id(credentials->client_id) && credentials->session && expected) {
        try {
          result = checked_token(*credentials, *expected);
        } catch (const ChatGptLoginError& e) {
          result = e;
        }
      }
      std::lock_guard lock(state_mutex_);
      if (attempt_ != attempt) {
        result = ChatGptLoginError(Kind::ChangeInProgress);
      } else if (const auto* e = std::get_if<ChatGptLoginError>(&result)) {
        if (e->kind() == Kind::PlanUseDisabled && !status_.detail) {
          status_.detail = e->message();
          changed = true;
        } else if (e->kind() == Kind::SessionEnded) {
          status_ = ChatGptStatus{ChatGptPhase::SignedOut, std::nullopt, e->message()};
          changed = true;
        }
      }
    }
  }
  credentials_lock.unlock();
  if (changed) announce();
  if (const auto* token = std::get_if<std::string>(&result)) return *token;
  const ChatGptLoginError& e = std::get<ChatGptLoginError>(result);
  const bool signed_out = e.kind() == Kind::PlanUseDisabled || e.kind() == Kind::SignInRequired ||
                          e.kind() == Kind::SessionEnded;
  return ChatGptTokenRefusal{
      signed_out ? ModelCatalogState::SignedOut : ModelCatalogState::Unavailable, e.message()};
}

}  // namespace vesk::desktop::bots
