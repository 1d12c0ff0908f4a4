#include "github/stored_credentials.hpp"

#include <limits>

namespace vesk::github {

Secret read_secret(std::string_view text) {
  try {
    return ::vesk::core::json::from_str<Secret>(text);
  } catch (...) {
    throw SecretReadError();
  }
}

Renewal github_credential_renewal(const GitHubUserSecret& secret, int64_t now) {
  if (!secret.expires_at) return Renewal::UseAsItIs;
  const int64_t soon = now > std::numeric_limits<int64_t>::max() - 30 ? std::numeric_limits<int64_t>::max() : now + 30;
  if (soon < *secret.expires_at) return Renewal::UseAsItIs;
  if (!secret.refresh_token || (secret.refresh_expires_at && *secret.refresh_expires_at <= now)) {
    throw std::runtime_error(kConnectionExpired);
  }
  return Renewal::Renew;
}

GitHubUserSecret make_github_credential(std::string client_id, std::string access_token,
                                        std::optional<std::string> refresh_token,
                                        std::optional<uint64_t> access_lifetime,
                                        std::optional<uint64_t> refresh_lifetime, int64_t now) {
  const auto plus = [now](std::optional<uint64_t> lifetime) -> std::optional<int64_t> {
    if (!lifetime) return std::nullopt;
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    if (*lifetime > static_cast<uint64_t>(kMax) || now > kMax - static_cast<int64_t>(*lifetime)) return kMax;
    return now + static_cast<int64_t>(*lifetime);
  };
  return {std::move(client_id), std::move(access_token), std::move(refresh_token), plus(refresh_lifetime),
          plus(access_lifetime)};
}

}  // namespace vesk::github
