// Verification of the ID token the OpenAI sign-in service answers a sign-in or a refresh with: an
// RS256 JSON Web Token checked against the service's published keys, then its claims against the
// sign-in that asked for it. Stateless and blocking.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/json.hpp"
#include "desktop/bots/engines/chatgpt_credentials.hpp"

namespace vesk::desktop::bots {

struct Jwk {
  std::string kty;
  std::optional<std::string> kid;
  std::optional<std::string> n;
  std::optional<std::string> e;
};
// clang-format off
VESK_JSON_RECORD(Jwk, .module("vesk_ide_lib::bots::id_token")
    .fields(VESK_FIELD(kty), VESK_FIELD(kid), VESK_FIELD(n), VESK_FIELD(e)))
// clang-format on

struct Jwks {
  std::vector<Jwk> keys;
};
// clang-format off
VESK_JSON_RECORD(Jwks, .module("vesk_ide_lib::bots::id_token").fields(VESK_FIELD(keys)))
// clang-format on

struct JwtHeader {
  std::string alg;
  std::optional<std::string> kid;
};
// clang-format off
VESK_JSON_RECORD(JwtHeader, .module("vesk_ide_lib::bots::id_token").name("Header")
    .fields(VESK_FIELD(alg), VESK_FIELD(kid)))
// clang-format on

// Whom an ID token is for: one client, or several.
struct Audience : std::variant<std::string, std::vector<std::string>> {
  using variant::variant;
};
// clang-format off
VESK_JSON_ENUM(Audience, .module("vesk_ide_lib::bots::id_token").untagged()
    .variants(::vesk::core::json::newtype<std::string>("One"),
              ::vesk::core::json::newtype<std::vector<std::string>>("Many")))
// clang-format on

struct IdTokenClaims {
  std::string iss;
  Audience aud;
  std::string sub;
  int64_t exp = 0;
  std::optional<std::string> nonce;
  std::optional<std::string> email;
};
// clang-format off
VESK_JSON_RECORD(IdTokenClaims, .module("vesk_ide_lib::bots::id_token").name("Claims")
    .fields(VESK_FIELD(iss), VESK_FIELD(aud), VESK_FIELD(sub), VESK_FIELD(exp),
            VESK_FIELD(nonce), VESK_FIELD(email)))
// clang-format on

// The identity a token names, or the reason it was refused.
struct IdTokenCheck {
  std::optional<Identity> identity;
  std::string reason;
};

// Checks `token` with `keys`: `issuer` is the sign-in service's origin, `client_id` the expected
// audience, `nonce` the sign-in's (none for a refresh), `now` the check time in Unix seconds.
IdTokenCheck verify_id_token(std::string_view token, const Jwks& keys, std::string_view issuer,
                             std::string_view client_id, const std::optional<std::string>& nonce,
                             int64_t now);

// The claim checks alone; empty when the claims are accepted, else the reason.
std::string check_id_token_claims(const IdTokenClaims& claims, std::string_view issuer,
                                  std::string_view client_id,
                                  const std::optional<std::string>& nonce, int64_t now);

// Whether one of the scope's white-space separated words is exactly "chatgpt.tokens.use.direct".
bool scope_has_plan_use(std::string_view scope);

}  // namespace vesk::desktop::bots
