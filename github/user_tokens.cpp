#include "github/user_tokens.hpp"

#include <strings.h>

#include "core/text/trim.hpp"
#include "github/answer_checks.hpp"

namespace vesk::github {

namespace {

bool is_alnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool letters_or_digits(std::string_view s, size_t least, size_t most) {
  if (s.size() < least || s.size() > most) return false;
  for (unsigned char c : s) {
    if (!is_alnum(c)) return false;
  }
  return true;
}

}  // namespace

std::string_view check_client_id(std::string_view text) {
  text = core::text::trim(text);
  bool ok = false;
  if (text.starts_with("Iv1.")) {
    ok = letters_or_digits(text.substr(4), 10, 124);
  } else if (text.starts_with("Iv")) {
    ok = letters_or_digits(text.substr(2), 10, 124);
  }
  if (!ok) throw GitHubApiError::message(kBadClientId);
  return text;
}

void check_refresh_token(std::string_view text) {
  if (!text.starts_with("ghr_") || !is_github_token_text(text, 24))
    throw GitHubApiError::message(kCannotRefresh);
}

std::string map_device_flow_error(std::string_view code) {
  if (code == "expired_token" || code == "token_expired")
    return "This GitHub sign-in has expired. Start a new sign-in.";
  if (code == "access_denied") return "GitHub authorization was canceled. Nothing was connected.";
  if (code == "invalid_grant" || code == "bad_refresh_token" || code == "incorrect_refresh_token")
    return kRefreshFailed;
  if (code == "unauthorized_client" || code == "incorrect_client_credentials") {
    return "GitHub did not accept the GitHub App Client ID. Check the app configuration.";
  }
  if (code == "device_flow_disabled")
    return "Turn on Device Flow for this GitHub App, then start sign-in again.";
  if (code == "incorrect_device_code")
    return "GitHub did not accept the device code. Start a new sign-in.";
  return "GitHub did not authorize the connection. Check the GitHub App configuration.";
}

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto encode = [](std::string_view s, std::string& out) {
    for (unsigned char c : s) {
      if (is_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
        out += static_cast<char>(c);
      } else if (c == ' ') {
        out += '+';
      } else {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
    }
  };
  std::string out;
  for (const auto& [k, v] : pairs) {
    if (!out.empty()) out += '&';
    encode(k, out);
    out += '=';
    encode(v, out);
  }
  return out;
}

TokenResponse call_token_endpoint(const GitHubAppClient& client,
                                  const std::vector<std::pair<std::string, std::string>>& form) {
  client.check_rate_limit_pause();
  core::http::HttpRequest request;
  request.method = "POST";
  request.url = client.web_base() + "/login/oauth/access_token";
  request.headers = {{"user-agent", "Vesk-IDE GitHub connector"},
                     {"accept", "application/json"},
                     {"content-type", "application/x-www-form-urlencoded"}};
  request.body = form_encode(form);
  request.time_limit = std::chrono::seconds(5);
  request.body_cap = kSuccessBodyCap;
  request.error_body_cap = kForbiddenBodyCap;
  core::http::HttpOutcome outcome = client.http().send(std::move(request));
  auto* response = std::get_if<core::http::HttpResponse>(&outcome);
  if (response == nullptr) throw GitHubApiError::message(kUnreachable);
  const long s = response->status;
  if (auto wait = read_rate_limit(s, response->headers)) throw client.pause_for_rate_limit(*wait);
  if (s == 400 || s == 401 || s == 403 || s == 422) {
    Refused refused;
    try {
      refused =
          read_rest_answer<Refused>(std::string_view(response->body).substr(0, kForbiddenBodyCap));
    } catch (...) {
      throw GitHubApiError::message(kOAuthRefused);
    }
    throw GitHubApiError::message(map_device_flow_error(refused.error));
  }
  if (s >= 200 && s <= 299) {
    if (response->over_cap) throw GitHubApiError::message(kTooMuchData);
    try {
      return read_rest_answer<TokenResponse>(response->body);
    } catch (...) {
      throw GitHubApiError::message(kUnexpectedResponse);
    }
  }
  if (s == 404) throw GitHubApiError::repository_unavailable();
  if (s >= 300 && s <= 399) throw GitHubApiError::message(kRedirected);
  throw GitHubApiError::message(kCouldNotComplete);
}

UserTokenGrant check_token_response(const TokenResponse& answer) {
  if (!answer.access_token) throw GitHubApiError::message(kUnexpectedResponse);
  check_user_token(*answer.access_token);
  if (!answer.token_type || answer.token_type->size() != 6 ||
      strncasecmp(answer.token_type->c_str(), "bearer", 6) != 0 ||
      (answer.scope && !answer.scope->empty()) || !answer.refresh_token) {
    throw GitHubApiError::message(kUnexpectedResponse);
  }
  check_refresh_token(*answer.refresh_token);
  if (!answer.expires_in || *answer.expires_in < 1 || *answer.expires_in > 28'800 ||
      !answer.refresh_token_expires_in || *answer.refresh_token_expires_in < 1 ||
      *answer.refresh_token_expires_in > 15'897'600) {
    throw GitHubApiError::message(kUnexpectedResponse);
  }
  return {*answer.access_token, *answer.refresh_token, *answer.expires_in,
          *answer.refresh_token_expires_in};
}

UserTokenGrant refresh_user_token(const GitHubAppClient& client, std::string_view client_id,
                                  std::string_view refresh_token) {
  const auto answer = call_token_endpoint(client, {{"client_id", std::string(client_id)},
                                                   {"grant_type", "refresh_token"},
                                                   {"refresh_token", std::string(refresh_token)}});
  if (answer.error) throw GitHubApiError::message(map_device_flow_error(*answer.error));
  return check_token_response(answer);
}

std::optional<std::string> is_refresh_failure(std::string_view text) {
  if (text == kRefreshFailed) return std::nullopt;
  return std::string(text);
}

}  // namespace vesk::github
