// The lookups of a bot's GitHub repository grants in the catalog: which single assignment a
// repository reference, a repository id or a prepared review names, and the checks the bots'
// GitHub tools make before they read or write. They read the accounts file without its lock, so
// callers that act after a network exchange look again and compare.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/bots/catalog/catalog.hpp"
#include "desktop/bots/catalog/records.hpp"

namespace vesk::desktop::bots {

inline constexpr const char* kNotGranted = "This bot has not been granted this connection.";
inline constexpr const char* kChooseExactRepository =
    "Choose the exact repository ID from your connected repositories.";
inline constexpr const char* kReadOnlyRepository =
    "This bot has read-only access to this repository.";
inline constexpr const char* kConnectOfficialApp = "Connect the official Vesk GitHub App first.";

// One assignment of a GitHub account that is still listed.
struct RepositoryGrant {
  std::string owner;
  std::string account_id;
  std::optional<ScopedRepository> repository;
  bool operator==(const RepositoryGrant&) const = default;
};

// The owner's one grant for the reference ("installation:repository"; none: any), or for the
// repository id. Throws CatalogError: kNotGranted, kChooseExactRepository, the reference's error.
RepositoryGrant resolve_granted_repository(const CatalogStore& store, std::string_view owner,
                                           const std::optional<std::string>& reference);
RepositoryGrant resolve_granted_repository_id(const CatalogStore& store, std::string_view owner,
                                              uint64_t repository_id);
// The grant a prepared review was made under: its repository's label equal to `full_name` ignoring
// ASCII case, comments allowed, a broker scope of that generation. None when not exactly one.
std::optional<RepositoryGrant> find_review_grant(const CatalogStore& store, std::string_view owner,
                                                 std::string_view full_name,
                                                 std::string_view generation);

// The bot's grant with a repository through the broker's App; with `comment_required` one that
// may comment. Throws CatalogError.
RepositoryGrant check_repository_write_grant(const CatalogStore& store, std::string_view bot,
                                             const std::optional<std::string>& reference,
                                             bool comment_required);
// The bot's grant of the repository with this id, one that lets it comment, as a review it
// publishes needs. Throws CatalogError.
RepositoryGrant check_repository_read_grant(const CatalogStore& store, std::string_view bot,
                                            uint64_t repository_id);

}  // namespace vesk::desktop::bots
