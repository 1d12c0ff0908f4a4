// The signed-in user's view of the GitHub App: installations (at most 100, two pages of 50),
// their repositories (at most 10 pages of 50 per installation, 500 in one listing), and the
// check that one repository is still reachable through its installation. Installations must
// grant read access only, to Actions, Checks, Pull requests and Metadata.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "github/app_client.hpp"
#include "github/connector_records.hpp"
#include "github/rest_answers.hpp"

namespace vesk::github {

inline constexpr const char* kTooManyInstallations =
    "Too many GitHub App installations are visible. Use a dedicated GitHub App for this connection.";
inline constexpr const char* kInstallationNeedsReadAccess =
    "The installation needs read access to Actions, Checks, Pull requests, and Metadata. Use a dedicated GitHub "
    "App without write permissions.";
inline constexpr const char* kTooManyRepositories =
    "Too many GitHub repositories are installed. Choose fewer repositories on the GitHub App installation.";

// A usable installation id, not suspended, every permission "read" or "none", and metadata,
// actions, checks and pull_requests each "read".
bool installation_permissions_ok(const Installation& installation);

std::vector<Installation> list_user_installations(const GitHubAppClient& client, RequestBudget& budget,
                                                  std::string_view user_token);

// The repository through that installation, or RepositoryUnavailable. Throws GitHubApiError.
GitHubRepository resolve_installed_repository(const GitHubAppClient& client, RequestBudget& budget,
                                              std::string_view user_token, uint64_t installation_id,
                                              uint64_t repository_id);

// Every repository of every usable installation, sorted by full name then installation id.
std::vector<GitHubRepository> list_installed_repositories(const GitHubAppClient& client, std::string_view user_token);

}  // namespace vesk::github
