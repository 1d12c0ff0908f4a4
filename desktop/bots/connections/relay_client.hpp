// Every call the program makes to a bot relay: registering a hook, the control calls on a hook,
// its read-back, and the best-effort removal. The program only pulls; the relay never calls in.
// Each call is bounded by the store's five-second client and a 131,072-byte answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "desktop/bots/connections/connections.hpp"

namespace vesk::desktop::bots {

inline constexpr size_t kRelayAnswerLimit = 131'072;
inline constexpr std::string_view kRelayInvalid = "Invalid response from the bot relay.";
inline constexpr std::string_view kRelayUnknownHook =
    "The connection does not exist on this relay.";

// The relay origin "scheme://host[:port]": https, or plain http to 127.0.0.1 or [::1], with no
// credentials, no path but "/", no query or fragment. Throws ConnectionError.
std::string check_relay_origin(std::string_view text);

// The public origin of a direct webhook: an https origin as check_relay_origin reads it. Whatever
// is wrong with it, the refusal (ConnectionError) says what a public origin must be.
std::string check_public_origin(std::string_view text);

// The connection's relay, "/v1/hooks/", its hook id (the source's for a shared attachment) and,
// when given, "/" and the suffix.
std::string relay_hook_url(const Connection& connection, std::string_view suffix = {});

// The 2xx answer's body of a call with the bearer token: POST with the JSON body when given,
// else GET. Throws ConnectionError with the relay messages.
std::string relay_call(const BotConnections& store, const std::string& url, std::string_view token,
                       const std::optional<core::json::Value>& body);

// The call's answer read as T; an answer that does not read is "Invalid response from the bot
// relay.".
template <class T>
T relay_request(const BotConnections& store, const std::string& url, std::string_view token,
                const std::optional<core::json::Value>& body) {
  const std::string answer = relay_call(store, url, token, body);
  try {
    return core::json::from_str<T>(answer);
  } catch (const core::json::Error&) {
    throw ConnectionError(kRelayInvalid);
  }
}

// DELETE of the hook, and when that is not answered 2xx, POST of its "remove" call; nothing is
// reported.
void remove_relay_hook(const BotConnections& store, std::string_view relay,
                       std::string_view hook_id, std::string_view token);

}  // namespace vesk::desktop::bots
