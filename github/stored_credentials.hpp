// The stored credential of one connector account: a GitHub App user token ("github"), a broker
// account token ("githubofficial") or a hosted MCP OAuth grant ("officialmcp", its `grant` read
// as an OAuthGrant), as one JSON object tagged by `kind` with snake_case keys. Also the renewal
// rule of a "github" credential and the private files that hold credentials (0600 inside 0700
// folders).
//
// A Secret is never printed; its reader fails with one fixed sentence.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/json/json.hpp"

namespace vesk::github {

struct GitHubUserSecret {
  std::string client_id;
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<int64_t> refresh_expires_at;  // whole Unix seconds
  std::optional<int64_t> expires_at;          // whole Unix seconds
  bool operator==(const GitHubUserSecret&) const = default;
};

// The hosted MCP service a grant is for.
enum class CatalogApp { Linear, Sentry };
VESK_JSON_UNIT_ENUM(CatalogApp, .module("vesk_ide_lib::bots::bot_catalog")
                                    .rename(::vesk::core::json::Rename::Lower)
                                    .variants(VESK_UNIT(Linear), VESK_UNIT(Sentry)))

// The tokens of a Linear or Sentry account and the client ID they were issued to. Holds secrets:
// never logged.
struct OAuthGrant {
  CatalogApp app = CatalogApp::Linear;
  std::string access_token;
  std::optional<int64_t> expires_at;  // whole Unix seconds
  std::string client_id;
  std::optional<std::string> refresh_token;
  bool operator==(const OAuthGrant&) const = default;
};
// clang-format off
VESK_JSON_RECORD(OAuthGrant, .module("vesk_ide_lib::bots::bot_catalog").rename(::vesk::core::json::Rename::Snake)
    .fields(VESK_FIELD(app), VESK_FIELD(access_token), VESK_FIELD(expires_at),
            VESK_FIELD(client_id), VESK_FIELD(refresh_token)))
// clang-format on

struct OfficialMcpSecret {
  OAuthGrant grant;  // the hosted service's OAuth grant
  bool operator==(const OfficialMcpSecret&) const = default;
};

struct GitHubOfficialSecret {
  std::string origin;  // the broker base address as configured when the connection was made
  std::string token;   // the broker's account token
  bool operator==(const GitHubOfficialSecret&) const = default;
};

struct Secret : std::variant<GitHubUserSecret, OfficialMcpSecret, GitHubOfficialSecret> {
  using variant::variant;
};
VESK_JSON_ENUM(Secret,
               .module("vesk_github::stored_credentials")
                   .tag("kind")
                   .field_rename(::vesk::core::json::Rename::Snake)
                   // The variants' own names ("Github", "OfficialMcp", "GithubOfficial") are the
                   // ones a reading failure names: "struct variant Secret::Github".
                   .variants(::vesk::core::json::structv<GitHubUserSecret>(
                                 "Github", VESK_ALT_FIELD(GitHubUserSecret, client_id),
                                 VESK_ALT_FIELD(GitHubUserSecret, access_token),
                                 VESK_ALT_FIELD(GitHubUserSecret, refresh_token),
                                 VESK_ALT_FIELD(GitHubUserSecret, refresh_expires_at),
                                 VESK_ALT_FIELD(GitHubUserSecret, expires_at))
                                 .rename("github"),
                             ::vesk::core::json::structv<OfficialMcpSecret>(
                                 "OfficialMcp", VESK_ALT_FIELD(OfficialMcpSecret, grant))
                                 .rename("officialmcp"),
                             ::vesk::core::json::structv<GitHubOfficialSecret>(
                                 "GithubOfficial", VESK_ALT_FIELD(GitHubOfficialSecret, origin),
                                 VESK_ALT_FIELD(GitHubOfficialSecret, token))
                                 .rename("githubofficial")))

inline constexpr const char* kUnreadableSecret = "The stored connector credential could not be read.";
inline constexpr const char* kConnectionExpired =
    "The connection expired or was revoked. Disconnect it and sign in again.";

class SecretReadError : public std::runtime_error {
 public:
  SecretReadError() : std::runtime_error(kUnreadableSecret) {}
};

// Reads a Secret; any refusal is SecretReadError (no reader text, which may quote a value).
Secret read_secret(std::string_view text);

// What to do with a "github" credential before use at time `now` (whole Unix seconds).
enum class Renewal { UseAsItIs, Renew };
// Renew when expires_at is set and now + 30 >= expires_at; throws std::runtime_error with
// kConnectionExpired when renewal is due but there is no refresh token or it has expired.
Renewal github_credential_renewal(const GitHubUserSecret& secret, int64_t now);

// The renewed credential: both expiry times are now + lifetime (stopping at the largest signed
// 64-bit value), none where the lifetime is absent.
GitHubUserSecret make_github_credential(std::string client_id, std::string access_token,
                                        std::optional<std::string> refresh_token,
                                        std::optional<uint64_t> access_lifetime,
                                        std::optional<uint64_t> refresh_lifetime, int64_t now);

}  // namespace vesk::github
