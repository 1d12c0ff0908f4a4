// The ChatGPT sign-in's callback: the reading of one browser request to its loopback listener
// (whose connections github::CallbackConnections serves).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vesk::desktop::bots {

struct SignInAuthorized {
  std::string code;
  std::string state;
  std::optional<std::string> client_id;
  bool operator==(const SignInAuthorized&) const = default;
};

struct SignInDenied {
  std::string state;
  bool operator==(const SignInDenied&) const = default;
};

using SignInCallback = std::variant<SignInAuthorized, SignInDenied>;

// The callback a request target ("/auth/callback?code=...&state=...") carries; none for a request
// that is not one: another path (once "." and ".." segments are resolved, as in a URL), no state,
// no code without an error, or `code`, `state`, `error` or `client_id` given twice. Other
// parameters are ignored; a "+" stays a plus sign and a broken percent escape stays as written.
std::optional<SignInCallback> parse_sign_in_callback(std::string_view target);

}  // namespace vesk::desktop::bots
