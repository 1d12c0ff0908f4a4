#include "github/stored_credentials.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <limits>
#include <system_error>

#include "core/fs/atomic_write.hpp"
#include "core/fs/private_folder.hpp"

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

void write_private_credential_file(const std::filesystem::path& path, std::string_view bytes) {
  const auto folder = path.parent_path();
  core::fs::create_private_folders(folder);
  if (::chmod(folder.c_str(), 0700) != 0) throw std::system_error(errno, std::generic_category(), "chmod");
  // The atomic writer keeps the mode of a file it replaces: close an existing file first.
  if (::chmod(path.c_str(), 0600) != 0 && errno != ENOENT) {
    throw std::system_error(errno, std::generic_category(), "chmod");
  }
  core::fs::write_file_atomically(path, bytes, 0600);
}

}  // namespace vesk::github
