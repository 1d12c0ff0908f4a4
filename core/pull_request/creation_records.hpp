// What the creation of a pull request or of a GitHub remote starts from and answers: the form,
// the created pull request, a drafted title and body, and the account of the GitHub CLI.
#pragma once

#include <string>
#include <vector>

#include "core/json/json.hpp"

namespace vesk::core::pull_request {

struct PullRequestForm {
  std::string head_branch;
  std::string remote;
  std::vector<std::string> bases;
  std::string default_base;
  bool needs_push = false;
  std::string suggested_title;
  bool operator==(const PullRequestForm&) const = default;
};
// clang-format off
VESK_JSON_RECORD(PullRequestForm,
    .module("vesk_core::pull_request::pull_request_create")
    .doc(" What the form starts from: where the branch can go, and what to call it.")
    .fields(VESK_FIELD(head_branch), VESK_FIELD(remote),
            VESK_FIELD(bases).doc(" Branches on the remote that can receive the pull request, by short name."),
            VESK_FIELD(default_base),
            VESK_FIELD(needs_push).doc(" The branch is not on the remote, or has commits it lacks: creating pushes it first."),
            VESK_FIELD(suggested_title)))
VESK_JSON_EXTERN_CODEC(PullRequestForm);
// clang-format on

// The pull request that a creation opened.
struct CreatedPullRequest {
  std::string url;
  bool operator==(const CreatedPullRequest&) const = default;
};
VESK_JSON_RECORD(CreatedPullRequest,
    .module("vesk_core::pull_request::pull_request_create")
    .fields(VESK_FIELD(url)))
VESK_JSON_EXTERN_CODEC(CreatedPullRequest);

// A title and body drafted by an agent command-line tool.
struct DraftedPullRequest {
  std::string title;
  std::string body;
  std::string agent_label;
  bool operator==(const DraftedPullRequest&) const = default;
};
VESK_JSON_RECORD(DraftedPullRequest,
    .module("vesk_core::pull_request::pull_request_draft")
    .fields(VESK_FIELD(title), VESK_FIELD(body),
            VESK_FIELD(agent_label).doc(" Which CLI wrote it, shown to the user.")))
VESK_JSON_EXTERN_CODEC(DraftedPullRequest);

struct GitHubAccount {
  std::string login;
  std::vector<std::string> organizations;  // in the order gh gives them
  bool operator==(const GitHubAccount&) const = default;
};
// clang-format off
VESK_JSON_RECORD(GitHubAccount,
    .module("vesk_core::pull_request::github_remote")
    .doc(" The account `gh` is signed in with, and the organizations it can create repositories for.")
    .fields(VESK_FIELD(login), VESK_FIELD(organizations)))
VESK_JSON_EXTERN_CODEC(GitHubAccount);
// clang-format on

}  // namespace vesk::core::pull_request
