#include "github/installed_repositories.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <string>

#include "github/answer_checks.hpp"

namespace vesk::github {

namespace {

constexpr uint64_t kPageSize = 50;
constexpr uint64_t kMostInstallations = 100;
constexpr uint64_t kMostRepositoryPages = 10;
constexpr size_t kMostRepositories = 500;

// Walks the repository pages of one installation, handing each checked repository on.
void walk_repositories(const GitHubAppClient& client, RequestBudget& budget, std::string_view user_token,
                       uint64_t installation_id, const std::function<void(const RepoResponse&)>& each) {
  for (uint64_t page = 1;; ++page) {
    const auto answer = github_get_as_user<RepoPage>(
        client, budget, user_token,
        "/user/installations/" + std::to_string(installation_id) + "/repositories?per_page=" +
            std::to_string(kPageSize) + "&page=" + std::to_string(page));
    if (answer.repositories.size() > kPageSize) throw GitHubApiError::message(kUnexpectedResponse);
    for (const auto& repo : answer.repositories) {
      if (!is_github_id(repo.id) || !is_repository_full_name(repo.full_name)) {
        throw GitHubApiError::message(kUnexpectedResponse);
      }
      each(repo);
    }
    if (page * kPageSize >= answer.total_count) return;
    if (answer.repositories.size() != kPageSize) throw GitHubApiError::message(kUnexpectedResponse);
    if (page == kMostRepositoryPages) throw GitHubApiError::message(kTooManyRepositories);
  }
}

}  // namespace

bool installation_permissions_ok(const Installation& installation) {
  if (!is_github_id(installation.id) || installation.suspended_at) return false;
  for (const auto& [name, level] : installation.permissions) {
    if (level != "read" && level != "none") return false;
  }
  for (const char* needed : {"metadata", "actions", "checks", "pull_requests"}) {
    const auto it = installation.permissions.find(needed);
    if (it == installation.permissions.end() || it->second != "read") return false;
  }
  return true;
}

std::vector<Installation> list_user_installations(const GitHubAppClient& client, RequestBudget& budget,
                                                  std::string_view user_token) {
  std::vector<Installation> collected;
  for (uint64_t page = 1; page <= 2; ++page) {
    auto answer = github_get_as_user<InstallationPage>(
        client, budget, user_token,
        "/user/installations?per_page=" + std::to_string(kPageSize) + "&page=" + std::to_string(page));
    if (answer.total_count > kMostInstallations) throw GitHubApiError::message(kTooManyInstallations);
    const size_t n = answer.installations.size();
    if (n > kPageSize || collected.size() + n > kMostInstallations) throw GitHubApiError::message(kUnexpectedResponse);
    for (auto& installation : answer.installations) collected.push_back(std::move(installation));
    if (page * kPageSize >= answer.total_count) return collected;
    if (n < kPageSize) throw GitHubApiError::message(kUnexpectedResponse);
  }
  return collected;
}

GitHubRepository resolve_installed_repository(const GitHubAppClient& client, RequestBudget& budget,
                                              std::string_view user_token, uint64_t installation_id,
                                              uint64_t repository_id) {
  if (!is_github_id(installation_id) || !is_github_id(repository_id)) throw GitHubApiError::repository_unavailable();
  const auto installations = list_user_installations(client, budget, user_token);
  const auto it = std::find_if(installations.begin(), installations.end(),
                               [&](const Installation& i) { return i.id == installation_id; });
  if (it == installations.end()) throw GitHubApiError::repository_unavailable();
  if (!installation_permissions_ok(*it)) throw GitHubApiError::message(kInstallationNeedsReadAccess);
  std::optional<GitHubRepository> found;
  walk_repositories(client, budget, user_token, installation_id, [&](const RepoResponse& repo) {
    if (repo.id == repository_id) found = GitHubRepository{installation_id, repo.id, repo.full_name, repo.is_private};
  });
  if (!found) throw GitHubApiError::repository_unavailable();
  return *found;
}

std::vector<GitHubRepository> list_installed_repositories(const GitHubAppClient& client, std::string_view user_token) {
  RequestBudget budget = new_request_budget();
  const auto installations = list_user_installations(client, budget, user_token);
  std::map<std::pair<uint64_t, uint64_t>, GitHubRepository> found;
  bool any_usable = false;
  for (const auto& installation : installations) {
    if (!installation_permissions_ok(installation)) continue;
    any_usable = true;
    walk_repositories(client, budget, user_token, installation.id, [&](const RepoResponse& repo) {
      const auto key = std::make_pair(installation.id, repo.id);
      if (found.size() >= kMostRepositories && !found.contains(key)) {
        throw GitHubApiError::message(kTooManyRepositories);
      }
      found[key] = GitHubRepository{installation.id, repo.id, repo.full_name, repo.is_private};
    });
  }
  if (!installations.empty() && !any_usable) throw GitHubApiError::message(kInstallationNeedsReadAccess);
  std::vector<GitHubRepository> out;
  out.reserve(found.size());
  for (auto& [key, repo] : found) out.push_back(std::move(repo));
  std::stable_sort(out.begin(), out.end(), [](const GitHubRepository& a, const GitHubRepository& b) {
    if (a.full_name != b.full_name) return a.full_name < b.full_name;
    return a.installation_id < b.installation_id;
  });
  return out;
}

}  // namespace vesk::github
