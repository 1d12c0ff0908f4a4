// The connector's records for sign-in, identity, repositories and summaries: what the broker
// service answers, what the REST summary builds and what a bot reads as JSON text. Keys are
// camelCase (GitHub's own minting answer keeps snake_case); unknown keys are skipped except
// where a record is closed; optional values read none when absent or null and are written null.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"

namespace vesk::github {

// The broker service's answer to the start of a GitHub sign-in. Only read; unknown keys refuse it.
struct Login {
  std::string attempt_id;
  std::string proof;
  std::string authorization_url;
  bool operator==(const Login&) const = default;
};
VESK_JSON_RECORD(Login, .module("vesk_github::records").closed()
                            .fields(VESK_FIELD(attempt_id), VESK_FIELD(proof),
                                    VESK_FIELD(authorization_url)))

// A GitHub user account.
struct GitHubIdentity {
  uint64_t id = 0;
  std::string login;
  bool operator==(const GitHubIdentity&) const = default;
};
VESK_JSON_RECORD(GitHubIdentity, .module("vesk_github::records")
                                     .fields(VESK_FIELD(id), VESK_FIELD(login)))

// A repository that a connection reaches through a GitHub App installation.
struct GitHubRepository {
  uint64_t installation_id = 0;
  uint64_t id = 0;
  std::string full_name;
  bool is_private = false;
  bool operator==(const GitHubRepository&) const = default;
};
VESK_JSON_RECORD(GitHubRepository, .module("vesk_github::records")
                                       .fields(VESK_FIELD(installation_id), VESK_FIELD(id),
                                               VESK_FIELD(full_name),
                                               VESK_FIELD(is_private).rename("private")))

// One open pull request in a summary.
struct GitHubPullRequest {
  uint64_t number = 0;
  std::string title;
  bool draft = false;
  std::string updated_at;
  std::string url;
  bool operator==(const GitHubPullRequest&) const = default;
};
VESK_JSON_RECORD(GitHubPullRequest, .module("vesk_github::records")
                                        .fields(VESK_FIELD(number), VESK_FIELD(title), VESK_FIELD(draft),
                                                VESK_FIELD(updated_at), VESK_FIELD(url)))

// One workflow run in a summary.
struct GitHubWorkflowRun {
  uint64_t id = 0;
  std::string name;
  std::string status;
  std::optional<std::string> conclusion;
  std::string updated_at;
  std::string url;
  bool operator==(const GitHubWorkflowRun&) const = default;
};
VESK_JSON_RECORD(GitHubWorkflowRun, .module("vesk_github::records")
                                        .fields(VESK_FIELD(id), VESK_FIELD(name), VESK_FIELD(status),
                                                VESK_FIELD(conclusion),
                                                VESK_FIELD(updated_at), VESK_FIELD(url)))

// One check run in a summary.
struct GitHubCheck {
  uint64_t id = 0;
  std::string name;
  std::string status;
  std::optional<std::string> conclusion;
  bool operator==(const GitHubCheck&) const = default;
};
VESK_JSON_RECORD(GitHubCheck, .module("vesk_github::records")
                                  .fields(VESK_FIELD(id), VESK_FIELD(name), VESK_FIELD(status),
                                          VESK_FIELD(conclusion)))

// The repository summary a bot reads.
struct GitHubSummary {
  GitHubRepository repository;
  std::vector<GitHubPullRequest> pull_requests;
  std::vector<GitHubWorkflowRun> workflow_runs;
  std::vector<GitHubCheck> checks;  // the check runs of the run `checks_for_run_id` names
  std::optional<uint64_t> checks_for_run_id;
  bool operator==(const GitHubSummary&) const = default;
};
VESK_JSON_RECORD(GitHubSummary, .module("vesk_github::records")
                                    .fields(VESK_FIELD(repository), VESK_FIELD(pull_requests),
                                            VESK_FIELD(workflow_runs), VESK_FIELD(checks),
                                            VESK_FIELD(checks_for_run_id)))

}  // namespace vesk::github
