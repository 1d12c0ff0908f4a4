#include "core/pull_request/github_remote.hpp"

#include <chrono>

#include "core/fs/lossy_utf8.hpp"
#include "core/pull_request/run_gh.hpp"
#include "core/text/trim.hpp"

namespace vesk::core::pull_request {
namespace {

constexpr std::chrono::seconds kAccountLimit{30};
constexpr std::chrono::seconds kCreateLimit{120};

bool ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

bool valid_account_name(std::string_view name) {
  // Any byte outside ASCII fails the character test, so counting bytes counts characters here.
  if (name.empty() || name.size() > 39) return false;
  if (name.front() == '-' || name.back() == '-') return false;
  for (char c : name) {
    if (!ascii_alnum(c) && c != '-') return false;
  }
  return true;
}

bool valid_repository_name(std::string_view name) {
  if (name.empty() || name.size() > 100 || name == "." || name == "..") return false;
  for (char c : name) {
    if (!ascii_alnum(c) && c != '-' && c != '.' && c != '_') return false;
  }
  return true;
}

std::vector<std::string> repo_create_args(const CreateRemoteRequest& request,
                                          const std::filesystem::path& worktree) {
  std::vector<std::string> args{"repo", "create", request.owner + "/" + request.name,
                                request.visibility == RepoVisibility::Private ? "--private" : "--public",
                                "--source=" + fs::to_lossy_utf8(worktree.native()),
                                "--remote=origin"};
  if (request.push) args.emplace_back("--push");
  return args;
}

GitHubAccount read_github_account() {
  GitHubAccount account;
  account.login =
      core::text::trim(run_gh({"api", "user", "--jq", ".login"}, std::nullopt, {}, kAccountLimit));
  std::string orgs;
  try {
    orgs = run_gh({"api", "user/orgs", "--jq", ".[].login"}, std::nullopt, {}, kAccountLimit);
  } catch (const GhError&) {
    return account;  // the account still answers, without organizations
  }
  size_t start = 0;
  while (start <= orgs.size()) {
    size_t end = orgs.find('\n', start);
    if (end == std::string::npos) end = orgs.size();
    const std::string_view line =
        core::text::trim(std::string_view(orgs).substr(start, end - start));
    if (!line.empty()) account.organizations.emplace_back(line);
    start = end + 1;
  }
  return account;
}

void create_github_remote_body(const std::filesystem::path& worktree,
                               const CreateRemoteRequest& request) {
  if (!valid_account_name(request.owner)) {
    throw GhError::invalid_name("the account name has characters GitHub does not allow");
  }
  if (!valid_repository_name(request.name)) {
    throw GhError::invalid_name("the repository name has characters GitHub does not allow");
  }
  run_gh(repo_create_args(request, worktree), worktree, {}, kCreateLimit);
}

}  // namespace vesk::core::pull_request
