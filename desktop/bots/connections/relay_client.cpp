#include "desktop/bots/connections/relay_client.hpp"

#include <variant>

#include "core/http/url_parts.hpp"
#include "core/text/trim.hpp"
#include "core/text/utf8.hpp"

namespace vesk::desktop::bots {

namespace json = core::json;
namespace http = core::http;

namespace {

constexpr std::string_view kOriginRule =
    "Enter an HTTPS relay origin, or an HTTP loopback address for local testing.";

http::HttpRequest bearer_request(std::string method, std::string url, std::string_view token) {
  http::HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers.emplace_back("authorization", "Bearer " + std::string(token));
  request.time_limit = std::chrono::seconds(5);
  request.body_cap = kRelayAnswerLimit;
  return request;
}

// A bidirectional control makes an address read otherwise than it is stored, and a line or
// paragraph separator breaks it where it is shown: each is refused with a sentence naming it,
// `what` being the address ("relay address", "public origin"). A control character or bytes that
// are not UTF-8 are refused with the address's own rule sentence, `rule`.
void refuse_hidden(std::string_view text, std::string_view what, std::string_view rule) {
  switch (core::text::hidden_address_character(text)) {
    case core::text::HiddenCharacter::Bidirectional:
      throw ConnectionError("The " + std::string(what) + " cannot contain bidirectional controls.");
    case core::text::HiddenCharacter::Separator:
      throw ConnectionError("The " + std::string(what) +
                            " cannot contain line or paragraph separators.");
    case core::text::HiddenCharacter::Control:
    case core::text::HiddenCharacter::NotText:
      throw ConnectionError(std::string(rule));
    case core::text::HiddenCharacter::None:
      break;
  }
}

}  // namespace

std::string check_relay_origin(std::string_view text) {
  const std::string_view trimmed = core::text::trim(text);
  refuse_hidden(trimmed, "relay address", "Invalid relay address.");
  const std::optional<http::UrlParts> parts = http::parse_url(trimmed);
  const std::optional<std::string> origin = http::origin_of(trimmed);
  if (!parts || !origin) throw ConnectionError("Invalid relay address.");
  const bool scheme_ok =
      parts->scheme == "https" ||
      (parts->scheme == "http" && (parts->host == "127.0.0.1" || parts->host == "[::1]"));
  // What follows the authority may only be the root path.
  const size_t authority = trimmed.find("://") + 3;
  const size_t rest_at = trimmed.find_first_of("/?#", authority);
  const std::string_view rest =
      rest_at == std::string_view::npos ? std::string_view() : trimmed.substr(rest_at);
  if (!scheme_ok || parts->host.empty() || parts->has_user || parts->has_password ||
      parts->has_fragment || !(rest.empty() || rest == "/")) {
    throw ConnectionError(kOriginRule);
  }
  return *origin;
}

std::string check_public_origin(std::string_view text) {
  constexpr std::string_view kPublicOriginRule = "Enter an HTTPS public origin, without a path.";
  refuse_hidden(core::text::trim(text), "public origin", kPublicOriginRule);
  std::string origin;
  try {
    origin = check_relay_origin(text);
  } catch (const ConnectionError&) {
    throw ConnectionError(kPublicOriginRule);
  }
  if (!origin.starts_with("https://")) throw ConnectionError(kPublicOriginRule);
  return origin;
}

std::string relay_hook_url(const Connection& connection, std::string_view suffix) {
  std::string url = connection.view.relay + "/v1/hooks/" +
                    (connection.shared_id ? *connection.shared_id : connection.view.id);
  if (!suffix.empty()) url += "/" + std::string(suffix);
  return url;
}

std::string relay_call(const BotConnections& store, const std::string& url, std::string_view token,
                       const std::optional<json::Value>& body) {
  http::HttpRequest request = bearer_request(body ? "POST" : "GET", url, token);
  if (body) {
    request.headers.emplace_back("content-type", "application/json");
    request.body = json::to_string(*body);
  }
  const http::HttpOutcome outcome = store.relay_client().send(std::move(request));
  const auto* response = std::get_if<http::HttpResponse>(&outcome);
  if (response == nullptr) throw ConnectionError("Relay unavailable. Check its address and TLS.");
  const long status = response->status;
  if (status >= 200 && status <= 299) {
    if (response->over_cap) throw ConnectionError(kRelayInvalid);
    return response->body;
  }
  if (status == 401 || status == 403) {
    throw ConnectionError("Relay rejected the supplied credential.");
  }
  if (status == 404) throw ConnectionError(kRelayUnknownHook);
  if (status == 409) {
    throw ConnectionError(
        "The relay cannot apply this change. Test the connection first and check its limits.");
  }
  throw ConnectionError("The relay returned an unexpected response.");
}

void remove_relay_hook(const BotConnections& store, std::string_view relay,
                       std::string_view hook_id, std::string_view token) {
  const std::string url = std::string(relay) + "/v1/hooks/" + std::string(hook_id);
  const http::HttpOutcome deleted = store.relay_client().send(bearer_request("DELETE", url, token));
  if (const auto* response = std::get_if<http::HttpResponse>(&deleted)) {
    if (response->status >= 200 && response->status <= 299) return;
  }
  http::HttpRequest remove = bearer_request("POST", url + "/remove", token);
  remove.headers.emplace_back("content-type", "application/json");
  remove.body = "{}";
  store.relay_client().send(std::move(remove));
}

}  // namespace vesk::desktop::bots
