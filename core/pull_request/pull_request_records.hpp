// What the front end and the remote protocol ask of a pull request: an action on it with the merge
// method, the request that creates one, and the request that creates a GitHub repository for the
// project with its visibility.
#pragma once

#include <string>
#include <variant>

#include "core/json/json.hpp"

namespace vesk::core::pull_request {

namespace json = vesk::core::json;

// How a pull request is merged.
enum class MergeMethod { Merge, Squash, Rebase };
VESK_JSON_UNIT_ENUM(MergeMethod,
    .module("vesk_core::pull_request::pull_request_actions")
    .variants(VESK_UNIT(Merge), VESK_UNIT(Squash), VESK_UNIT(Rebase)))

namespace action {
struct Merge {
  MergeMethod method = MergeMethod::Merge;
  bool auto_ = false;  // "auto" on the wire
  bool operator==(const Merge&) const = default;
};
struct Close {
  bool operator==(const Close&) const = default;
};
struct Reopen {
  bool operator==(const Reopen&) const = default;
};
struct MarkReady {
  bool operator==(const MarkReady&) const = default;
};
struct MarkDraft {
  bool operator==(const MarkDraft&) const = default;
};
}  // namespace action

// An action on a pull request, tagged by `kind`.
struct PullRequestAction
    : std::variant<action::Merge, action::Close, action::Reopen, action::MarkReady,
                   action::MarkDraft> {
  using variant::variant;
};
// clang-format off
VESK_JSON_ENUM(PullRequestAction,
    .module("vesk_core::pull_request::pull_request_actions")
    .tag("kind")
    .variants(VESK_STRUCT_ALT(action::Merge,
                  VESK_FIELD(method),
                  VESK_FIELD(auto_).rename("auto")
                      .doc(" With `auto`, GitHub merges it by itself once its requirements pass.")),
              VESK_UNIT_ALT(action::Close),
              VESK_UNIT_ALT(action::Reopen),
              VESK_UNIT_ALT(action::MarkReady).doc(" Takes a draft out of draft."),
              VESK_UNIT_ALT(action::MarkDraft).doc(" Puts an open pull request back to draft.")))
// clang-format on

// What the user confirmed in the creation dialog.
struct CreatePullRequestRequest {
  std::string base;
  std::string title;
  std::string body;
  bool draft = false;
  bool operator==(const CreatePullRequestRequest&) const = default;
};
VESK_JSON_RECORD(CreatePullRequestRequest,
    .module("vesk_core::pull_request::pull_request_create")
    .fields(VESK_FIELD(base), VESK_FIELD(title), VESK_FIELD(body), VESK_FIELD(draft)))

// Who may see a new GitHub repository.
enum class RepoVisibility { Private, Public };
VESK_JSON_UNIT_ENUM(RepoVisibility,
    .module("vesk_core::pull_request::github_remote")
    .variants(VESK_UNIT(Private), VESK_UNIT(Public)))

// The GitHub repository to create for the worktree's project, made its origin.
struct CreateRemoteRequest {
  std::string owner;
  std::string name;
  RepoVisibility visibility = RepoVisibility::Private;
  bool push = false;
  bool operator==(const CreateRemoteRequest&) const = default;
};
// clang-format off
VESK_JSON_RECORD(CreateRemoteRequest,
    .module("vesk_core::pull_request::github_remote")
    .doc(" What the user chose in the dialog. `owner` is an account or organization name.")
    .fields(VESK_FIELD(owner), VESK_FIELD(name), VESK_FIELD(visibility),
            VESK_FIELD(push).doc(" Pushes the current branch, so GitHub knows about it and its pull request can be found.")))
// clang-format on

}  // namespace vesk::core::pull_request
