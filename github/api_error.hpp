// The failure of every GitHub REST and OAuth call of the connector: a complete sentence, the
// repository no longer available, or a rate limit with its wait. No token ever enters the text.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace vesk::github {

inline constexpr const char* kUnreachable = "Could not reach GitHub securely. Check your connection and try again.";
inline constexpr const char* kRequestLimit =
    "GitHub access could not be verified within the request limit. Try again, or select fewer repositories in "
    "the GitHub App installation.";
inline constexpr const char* kTooMuchData = "GitHub returned more data than the connector can safely read.";
inline constexpr const char* kUnexpectedResponse =
    "GitHub returned an unexpected response. Check the GitHub App configuration and try again.";
inline constexpr const char* kAuthorizationExpired = "GitHub authorization expired or was revoked. Reconnect GitHub.";
inline constexpr const char* kAccessDenied =
    "GitHub denied access. Check account access, organization restrictions, and the GitHub App installation.";
inline constexpr const char* kRedirected =
    "GitHub redirected this request. Review the repository or application configuration.";
inline constexpr const char* kCouldNotComplete =
    "GitHub could not complete this request. Check the application configuration and try again.";
inline constexpr const char* kRepositoryUnavailable =
    "The reviewed GitHub repository is no longer available to this installation. Review its access in GitHub and "
    "select it again.";

class GitHubApiError : public std::runtime_error {
 public:
  enum class Kind { Message, RepositoryUnavailable, RateLimited };

  static GitHubApiError message(const std::string& text) { return {Kind::Message, text, 0}; }
  static GitHubApiError repository_unavailable() { return {Kind::RepositoryUnavailable, kRepositoryUnavailable, 0}; }
  static GitHubApiError rate_limited(uint32_t seconds) {
    return {Kind::RateLimited,
            "GitHub is rate-limiting requests. Try again in " + std::to_string(seconds) + " seconds.", seconds};
  }

  Kind kind() const { return kind_; }
  uint32_t wait_seconds() const { return wait_; }

 private:
  GitHubApiError(Kind kind, const std::string& text, uint32_t wait)
      : std::runtime_error(text), kind_(kind), wait_(wait) {}
  Kind kind_;
  uint32_t wait_;
};

}  // namespace vesk::github
