// The repository-scoped installation credential of a publication: the App JWT is exchanged for
// an installation token restricted to one repository, with contents read and pull_requests
// write, a lifetime of at most 3,720 seconds, and a proof that the token sees that repository
// and no other.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "github/app_client.hpp"
#include "github/app_key.hpp"
#include "github/rest_answers.hpp"

namespace vesk::github {

inline constexpr const char* kScopedCredentialRequired =
    "The publication credential must be scoped to the selected GitHub repository only.";

// What publication holds after a successful minting. `token` is a secret: never printed.
struct InstallationClient {
  GitHubAppClient client;
  std::string token;
  uint64_t repository_id = 0;
};

// The body of the minting request for one repository.
std::string minting_request_body(uint64_t repository_id);

// POSTs the JWT to /app/installations/<id>/access_tokens. Throws GitHubApiError.
MintedInstallationToken mint_installation_token(const GitHubAppClient& client, RequestBudget& budget,
                                                std::string_view app_jwt, uint64_t installation_id,
                                                uint64_t repository_id);

// The one repository the installation token sees, when it is exactly the one minted for.
InstallationRepo check_publication_scope(const InstallationClient& installation, RequestBudget& budget);

// Mints and proves the credential at time `now` (whole Unix seconds). Throws GitHubApiError.
InstallationClient mint_publication_credential(const GitHubAppClient& client, const GitHubAppKey& key,
                                               uint64_t installation_id, uint64_t repository_id, int64_t now);
InstallationClient mint_publication_credential(const GitHubAppClient& client, const GitHubAppKey& key,
                                               uint64_t installation_id, uint64_t repository_id);

}  // namespace vesk::github
