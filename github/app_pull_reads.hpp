// A pull request read through the GitHub App: its details at the current revision, and its
// changed files page by page (10 per page, pages 1 to 10), each page pinned to the revision the
// bot saw first. The building blocks (target, verified pull, verified files page, revision and
// path checks) also serve the comment-only review with an installation token.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "github/app_client.hpp"
#include "github/connector_records.hpp"
#include "github/pull_records.hpp"
#include "github/rest_answers.hpp"

namespace vesk::github {

inline constexpr const char* kPullChanged = "The pull request changed. Read its latest head and base before continuing.";
inline constexpr const char* kFullShasRequired = "A complete GitHub head and base SHA are required.";
inline constexpr const char* kPageOutOfRange = "GitHub pull request files are available in pages 1 through 10.";

enum class CredentialKind { User, Installation };

struct PullTarget {
  CredentialKind kind = CredentialKind::User;
  std::string token;  // secret: never printed
  GitHubAppClient client;
  std::string full_name;
  uint64_t repository_id = 0;
  uint64_t number = 0;
};

// Throws RepositoryUnavailable for a malformed id, number or full name.
PullTarget make_pull_target(CredentialKind kind, std::string token, const GitHubAppClient& client,
                            uint64_t repository_id, std::string full_name, uint64_t number);

Pull read_github_pull(const PullTarget& target, RequestBudget& budget);
std::vector<FileResponse> read_pull_files_page(const PullTarget& target, RequestBudget& budget, const Pull& pull,
                                               uint32_t page);

void same_revision(const Pull& pull, const GitHubPrRevision& revision);
bool is_full_sha(std::string_view text);
void check_revision_shas(const GitHubPrRevision& revision);
void check_pull_file_page(uint32_t page);
bool is_safe_repo_path(std::string_view text);

GitHubPullRequestDetails build_pull_details(const Pull& pull, const GitHubRepository& repository,
                                            std::string_view web_base);
GitHubPullFilesPage build_files_page(const GitHubPrRevision& revision, uint32_t page, uint32_t total,
                                     std::vector<FileResponse> files);

GitHubPullRequestDetails read_pull_details(const GitHubAppClient& client, std::string_view user_token,
                                           uint64_t installation_id, uint64_t repository_id, uint64_t number);
GitHubPullFilesPage read_pull_files(const GitHubAppClient& client, std::string_view user_token,
                                    uint64_t installation_id, uint64_t repository_id, uint64_t number,
                                    const GitHubPrRevision& revision, uint32_t page);

}  // namespace vesk::github
