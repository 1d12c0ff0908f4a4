// Opening a pull request for a worktree's branch: what the form starts from, the checks of a
// request, pushing the branch when needed and the `gh pr create` call.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/whole_text.hpp"
#include "core/pull_request/creation_records.hpp"
#include "core/pull_request/pull_request_records.hpp"

namespace vesk::core::pull_request {

// The failure of `gh_pr_create`; it travels inside changes::ChangeError (CreatePullRequest).
class CreatePullRequestError : public std::runtime_error, public WholeTextError {
 public:
  enum class Kind { NotInstalled, NotLoggedIn, Invalid, AlreadyExists, NoCommits, TimedOut, Failed };

  static CreatePullRequestError not_installed();
  static CreatePullRequestError not_logged_in();
  static CreatePullRequestError invalid(std::string sentence);
  static CreatePullRequestError already_exists();
  static CreatePullRequestError no_commits();
  static CreatePullRequestError timed_out();
  static CreatePullRequestError failed(std::string_view text);

  Kind kind() const { return kind_; }

 private:
  CreatePullRequestError(Kind kind, std::string message)
      : std::runtime_error(message), WholeTextError(std::move(message)), kind_(kind) {}
  Kind kind_;
};

// The arguments of `gh pr create` for a request; the body is read from standard input.
std::vector<std::string> pr_create_args(const CreatePullRequestRequest& request);
// The failure a failing `gh pr create`'s error output stands for (matched in Unicode lower case).
CreatePullRequestError classify_pr_create_failure(std::string_view stderr_text);

// Runs `gh pr create` in the worktree with the body on standard input. Throws
// CreatePullRequestError.
CreatedPullRequest gh_pr_create(const std::filesystem::path& worktree,
                                const CreatePullRequestRequest& request,
                                const std::optional<std::string>& head);

// The form: current branch, its remote's bases, whether creating pushes, a proposed title.
// Throws changes::ChangeError.
PullRequestForm pull_request_form_body(const std::filesystem::path& worktree);

// Checks the request, pushes the branch when it is not on the remote or is ahead of it, then
// creates the pull request. Throws changes::ChangeError.
CreatedPullRequest create_pull_request_body(const std::filesystem::path& worktree,
                                            const CreatePullRequestRequest& request);

// The refusal sentence of a request, or nothing when it may be sent.
std::optional<std::string> validate_pull_request_request(const CreatePullRequestRequest& request);
// A branch name GitHub may take as a base (and that cannot read as an option).
bool is_valid_base_name(std::string_view name);
// One subject: that subject; otherwise the branch name made readable.
std::string suggest_pull_request_title(const std::vector<std::string>& subjects, std::string_view branch);

}  // namespace vesk::core::pull_request
