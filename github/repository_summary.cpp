#include "github/repository_summary.hpp"

#include "github/answer_checks.hpp"
#include "github/answer_shaping.hpp"
#include "github/installed_repositories.hpp"

namespace vesk::github {

namespace {

constexpr size_t kMostPulls = 5;
constexpr size_t kMostRuns = 5;
constexpr size_t kMostChecks = 10;

}  // namespace

GitHubSummary read_repository_summary(const GitHubAppClient& client, std::string_view user_token,
                                      uint64_t installation_id, uint64_t repository_id) {
  RequestBudget budget = new_request_budget();
  const auto first = resolve_installed_repository(client, budget, user_token, installation_id, repository_id);
  const std::string& full_name = first.full_name;
  const std::string web = client.web_base() + "/" + full_name;
  const auto pulls = github_get_as_user<std::vector<PullResponse>>(
      client, budget, user_token,
      "/repos/" + full_name + "/pulls?state=open&sort=updated&direction=desc&per_page=" + std::to_string(kMostPulls));
  const auto runs = github_get_as_user<WorkflowPage>(
      client, budget, user_token,
      "/repos/" + full_name + "/actions/runs?exclude_pull_requests=true&per_page=" + std::to_string(kMostRuns));
  if (pulls.size() > kMostPulls || runs.workflow_runs.size() > kMostRuns) {
    throw GitHubApiError::message(kUnexpectedResponse);
  }
  for (const auto& p : pulls) {
    if (p.base.repo.id != repository_id || !is_github_id(p.number)) throw GitHubApiError::repository_unavailable();
  }
  for (const auto& r : runs.workflow_runs) {
    if (r.repository.id != repository_id || !is_github_id(r.id)) throw GitHubApiError::repository_unavailable();
  }

  GitHubSummary summary;
  if (!runs.workflow_runs.empty() && runs.workflow_runs[0].check_suite_id &&
      is_github_id(*runs.workflow_runs[0].check_suite_id)) {
    const uint64_t suite = *runs.workflow_runs[0].check_suite_id;
    const auto checks = github_get_as_user<CheckPage>(
        client, budget, user_token,
        "/repos/" + full_name + "/check-suites/" + std::to_string(suite) +
            "/check-runs?filter=latest&per_page=" + std::to_string(kMostChecks));
    if (checks.check_runs.size() > kMostChecks) throw GitHubApiError::message(kUnexpectedResponse);
    for (const auto& c : checks.check_runs) {
      if (c.check_suite.id != suite || !is_github_id(c.id)) throw GitHubApiError::repository_unavailable();
      summary.checks.push_back(check_entry(c));
    }
    summary.checks_for_run_id = runs.workflow_runs[0].id;
  }

  const auto second = resolve_installed_repository(client, budget, user_token, installation_id, repository_id);
  if (second.full_name != first.full_name || second.is_private != first.is_private) {
    throw GitHubApiError::repository_unavailable();
  }
  summary.repository = first;
  for (const auto& p : pulls) summary.pull_requests.push_back(pull_request_entry(p, web));
  for (const auto& r : runs.workflow_runs) summary.workflow_runs.push_back(workflow_run_entry(r, web));
  return summary;
}

}  // namespace vesk::github
