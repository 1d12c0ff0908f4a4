#include "desktop/bots/catalog/mcp_sign_in.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>
#include <vector>

#include "core/fs/unix_secs.hpp"
#include "core/json/json.hpp"
#include "core/url/url.hpp"
#include "github/user_tokens.hpp"

namespace vesk::desktop::bots::catalog_mcp_oauth {
namespace {

namespace http = core::http;
namespace json = core::json;

constexpr size_t kBodyCap = 65536;
constexpr size_t kTokenMax = 8192;
constexpr size_t kClientIdMax = 2048;
using FormPairs = std::vector<std::pair<std::string, std::string>>;

[[noreturn]] void fail(const char* sentence) {
  throw SignInFailure(sentence);
}

bool is_2xx(long status) {
  return status >= 200 && status < 300;
}
bool is_4xx(long status) {
  return status >= 400 && status < 500;
}

http::HttpOutcome exchange(std::string method, std::string url, http::HttpHeaders headers,
                           std::optional<std::string> body) {
  http::HttpSettings settings;
  settings.loopback_http = true;  // a service address may name this computer over plain http
  const http::HttpClient client(settings);
  http::HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers = std::move(headers);
  request.body = std::move(body);
  request.time_limit = std::chrono::seconds(12);
  request.body_cap = kBodyCap;
  // Only 2xx and 4xx bodies are read.
  request.on_head = [](long status, const http::HttpHeaders&) {
    return is_2xx(status) || is_4xx(status);
  };
  return client.send(std::move(request));
}

http::HttpOutcome get(std::string url) {
  return exchange("GET", std::move(url), {{"accept", "application/json"}}, std::nullopt);
}

http::HttpOutcome post_form(const std::string& url, const FormPairs& pairs) {
  return exchange(
      "POST", url,
      {{"content-type", "application/x-www-form-urlencoded"}, {"accept", "application/json"}},
      github::form_encode(pairs));
}

const char* refusal_of(const std::string& body) {
  json::Value value;
  try {
    value = json::parse(body);
  } catch (const json::Error&) {
    return kDeclined;
  }
  if (!value.is_object()) return kDeclined;
  const json::Value* error = value.get("error");
  if (error == nullptr || !error->is_string()) return kDeclined;
  const std::string& code = error->as_string();
  if (code == "temporarily_unavailable") return kNoAnswer;
  if (code == "invalid_client" || code == "invalid_grant") return kReconnect;
  if (code == "access_denied") return kNotAuthorized;
  return kDeclined;
}

// The record of a 2xx answer, or the failure sentence of any other outcome.
template <class T>
T read_answer(const http::HttpOutcome& outcome) {
  const auto* response = std::get_if<http::HttpResponse>(&outcome);
  if (response == nullptr) fail(kNoAnswer);
  if (!is_2xx(response->status) && !is_4xx(response->status)) fail(kNoAnswer);
  if (response->over_cap || response->head_only) fail(kUnreadable);
  if (is_4xx(response->status)) fail(refusal_of(response->body));
  try {
    return json::from_str<T>(response->body);
  } catch (const json::Error&) {
    fail(kInvalid);
  }
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

std::vector<std::string> scope_tokens(std::string_view scope) {
  std::vector<std::string> tokens;
  size_t start = 0;
  while (start < scope.size()) {
    const size_t end = scope.find_first_of(" \t\n\f\r", start);
    const size_t stop = end == std::string_view::npos ? scope.size() : end;
    if (stop > start) tokens.emplace_back(scope.substr(start, stop - start));
    start = stop + 1;
  }
  return tokens;
}

bool metadata_matches(const McpProviderEndpoints& e, const ProtectedResource& resource,
                      const AuthorizationServer& server) {
  if (resource.resource != e.mcp_endpoint) return false;
  if (!contains(resource.authorization_servers, e.origin)) return false;
  if (server.issuer != e.origin || server.authorization_endpoint != e.authorization_endpoint ||
      server.token_endpoint != e.token_endpoint ||
      server.registration_endpoint != e.registration_endpoint) {
    return false;
  }
  if (!server.authorization_response_iss_parameter_supported) return false;
  if (!contains(server.code_challenge_methods_supported, "S256") ||
      !contains(server.token_endpoint_auth_methods_supported, "none") ||
      !contains(server.grant_types_supported, "authorization_code") ||
      !contains(server.grant_types_supported, "refresh_token") ||
      !contains(server.response_types_supported, "code")) {
    return false;
  }
  if (e.scope) {
    for (const std::string& token : scope_tokens(*e.scope)) {
      if (!contains(resource.scopes_supported, token) || !contains(server.scopes_supported, token))
        return false;
    }
  }
  return true;
}

std::string registration_body(const McpProviderEndpoints& e, std::string_view redirect_uri) {
  json::Object body{
      {"client_name", json::Value("Vesk IDE")},
      {"redirect_uris", json::Value(json::Array{json::Value(std::string(redirect_uri))})},
      {"application_type", json::Value("native")},
      {"grant_types",
       json::Value(json::Array{json::Value("authorization_code"), json::Value("refresh_token")})},
      {"response_types", json::Value(json::Array{json::Value("code")})},
      {"token_endpoint_auth_method", json::Value("none")},
  };
  if (e.scope) body.append_new("scope", json::Value(*e.scope));
  return json::to_string(json::Value(std::move(body)));
}

bool registration_matches(const Registration& r, std::string_view redirect_uri) {
  return is_visible_ascii(r.client_id, kClientIdMax) && r.token_endpoint_auth_method == "none" &&
         !r.client_secret && r.redirect_uris.size() == 1 && r.redirect_uris.front() == redirect_uri;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return lower(x) == lower(y);
  });
}

// Whether the revocation endpoint stays on the provider's origin.
bool same_origin_endpoint(std::string_view endpoint, std::string_view origin) {
  const auto url = core::url::parse_url(endpoint);
  const auto base = core::url::parse_url(origin);
  if (!url || !base) return false;
  // https, or plain http only when the configured origin itself is a loopback http address.
  return (url->scheme == "https" || url->scheme == "http") && url->scheme == base->scheme &&
         url->host == base->host && url->port == base->port && url->username.empty() &&
         url->password.empty() && !url->query && !url->fragment;
}

}  // namespace

bool is_visible_ascii(std::string_view text, size_t max) {
  if (text.empty() || text.size() > max) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x21 && b <= 0x7E;
  });
}

TokenResponse read_oauth_token_response(const http::HttpOutcome& outcome) {
  return read_answer<TokenResponse>(outcome);
}

AuthorizationServer read_authorization_server_response(const http::HttpOutcome& outcome) {
  return read_answer<AuthorizationServer>(outcome);
}

StartedMcpSignIn start_mcp_oauth(const McpProviderEndpoints& e, std::string_view redirect_uri,
                                 std::string_view state, std::string_view code_challenge) {
  const auto resource =
      read_answer<ProtectedResource>(get(e.origin + "/.well-known/oauth-protected-resource/mcp"));
  const auto server =
      read_authorization_server_response(get(e.origin + "/.well-known/oauth-authorization-server"));
  if (!metadata_matches(e, resource, server)) fail(kMetadataMismatch);

  const auto registration = read_answer<Registration>(
      exchange("POST", e.registration_endpoint,
               {{"content-type", "application/json"}, {"accept", "application/json"}},
               registration_body(e, redirect_uri)));
  if (!registration_matches(registration, redirect_uri)) fail(kRegistrationMismatch);

  auto url = core::url::parse_url(e.authorization_endpoint);
  if (!url) fail(kBadAuthorizationUrl);
  FormPairs pairs = {{"response_type", "code"},
                     {"client_id", registration.client_id},
                     {"redirect_uri", std::string(redirect_uri)},
                     {"resource", e.mcp_endpoint},
                     {"state", std::string(state)},
                     {"code_challenge", std::string(code_challenge)},
                     {"code_challenge_method", "S256"}};
  if (e.scope) pairs.emplace_back("scope", *e.scope);
  const std::string query = github::form_encode(pairs);
  url->query = url->query && !url->query->empty() ? *url->query + "&" + query : query;
  return {url->href(), registration.client_id};
}

OAuthGrant exchange_mcp_oauth_code(const McpProviderEndpoints& e, std::string_view client_id,
                                   std::string_view code, std::string_view redirect_uri,
                                   std::string_view code_verifier) {
  const TokenResponse answer = read_oauth_token_response(
      post_form(e.token_endpoint, {
                                      {"grant_type", "authorization_code"},
                                      {"code", std::string(code)},
                                      {"client_id", std::string(client_id)},
                                      {"redirect_uri", std::string(redirect_uri)},
                                      {"code_verifier", std::string(code_verifier)},
                                      {"resource", e.mcp_endpoint},
                                  }));
  return grant_from_token_response(e.app, client_id, std::nullopt, answer,
                                   core::fs::unix_seconds_now());
}

OAuthGrant refresh_mcp_oauth_grant(const McpProviderEndpoints& e, const OAuthGrant& grant) {
  if (!grant.refresh_token || !is_visible_ascii(*grant.refresh_token, kTokenMax) ||
      !is_visible_ascii(grant.client_id, kClientIdMax)) {
    fail(kReconnect);
  }
  const TokenResponse answer = read_oauth_token_response(
      post_form(e.token_endpoint, {
                                      {"grant_type", "refresh_token"},
                                      {"refresh_token", *grant.refresh_token},
                                      {"client_id", grant.client_id},
                                      {"resource", e.mcp_endpoint},
                                  }));
  return grant_from_token_response(grant.app, grant.client_id, grant.refresh_token, answer,
                                   core::fs::unix_seconds_now());
}

bool refresh_needs_reconnect(std::string_view failure) {
  return failure == kReconnect;
}

bool revoke_mcp_grant(const McpProviderEndpoints& e, const OAuthGrant& grant) {
  const auto server =
      read_authorization_server_response(get(e.origin + "/.well-known/oauth-authorization-server"));
  if (server.issuer != e.origin) fail(kNoAnswer);
  if (!server.revocation_endpoint) return false;
  const std::string& endpoint = *server.revocation_endpoint;
  if (!same_origin_endpoint(endpoint, e.origin)) fail(kNoAnswer);
  std::vector<std::pair<std::string, const char*>> tokens;
  if (grant.refresh_token) tokens.emplace_back(*grant.refresh_token, "refresh_token");
  if (grant.access_token != grant.refresh_token)
    tokens.emplace_back(grant.access_token, "access_token");
  for (const auto& [token, hint] : tokens) {
    const http::HttpOutcome outcome = post_form(
        endpoint, {{"token", token}, {"token_type_hint", hint}, {"client_id", grant.client_id}});
    const auto* response = std::get_if<http::HttpResponse>(&outcome);
    if (response == nullptr || !is_2xx(response->status)) fail(kNoAnswer);
  }
  return true;
}

OAuthGrant grant_from_token_response(CatalogApp app, std::string_view client_id,
                                     const std::optional<std::string>& previous_refresh_token,
                                     const TokenResponse& answer, int64_t now) {
  if (!equals_ignoring_case(answer.token_type, "bearer") ||
      !is_visible_ascii(answer.access_token, kTokenMax) ||
      (answer.refresh_token && !is_visible_ascii(*answer.refresh_token, kTokenMax)) ||
      (answer.expires_in && *answer.expires_in <= 0)) {
    fail(kInvalidCredentials);
  }
  OAuthGrant grant;
  grant.app = app;
  grant.access_token = answer.access_token;
  grant.client_id = std::string(client_id);
  grant.refresh_token = answer.refresh_token ? answer.refresh_token : previous_refresh_token;
  if (answer.expires_in) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    grant.expires_at = now > kMax - *answer.expires_in ? kMax : now + *answer.expires_in;
  }
  return grant;
}

}  // namespace vesk::desktop::bots::catalog_mcp_oauth
