// The GitHub App's own credential: its numeric id and RSA private key read from PEM text, and
// the short-lived JWT (RS256) signed with it. Neither the key nor a JWT is ever written into a
// message or a log.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vesk::github {

inline constexpr const char* kKeyLoadFailure =
    "Load the numeric GitHub App ID and its RSA private key from trusted publisher configuration.";
inline constexpr const char* kSigningFailure = "Could not sign a GitHub App authorization.";

// The fixed text of every JWT header.
inline constexpr std::string_view kJwtHeader = "{\"alg\":\"RS256\",\"typ\":\"JWT\"}";

class AppKeyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct GitHubAppKey {
  std::shared_ptr<void> key;  // the parsed EVP_PKEY, read-only and shared
  uint64_t app_id = 0;
};

// Reads a PKCS #8 ("BEGIN PRIVATE KEY") or PKCS #1 ("BEGIN RSA PRIVATE KEY") RSA key of at most
// 32,768 bytes of PEM text; throws AppKeyError with kKeyLoadFailure for every cause.
GitHubAppKey parse_github_app_key(uint64_t app_id, std::string_view pem);

// The claims text {"iat":now-60,"exp":now+420,"iss":"<app id>"} (saturating).
std::string app_jwt_claims(uint64_t app_id, int64_t now);

// header.claims.signature, each unpadded base64url; throws AppKeyError with kSigningFailure.
std::string sign_github_app_jwt(const GitHubAppKey& key, int64_t now);

// True when a minted token holds contents read and pull_requests write, and beyond them at most
// metadata read.
bool check_minted_permissions(const std::map<std::string, std::string>& permissions);

}  // namespace vesk::github
