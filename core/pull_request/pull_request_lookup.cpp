#include "core/pull_request/pull_request_lookup.hpp"

#include <chrono>

#include "core/files/text.hpp"
#include "core/git/run_git.hpp"
#include "core/pull_request/run_gh.hpp"
#include "core/text/trim.hpp"

namespace vesk::core::pull_request {
namespace {

constexpr std::chrono::seconds kLookupLimit{30};

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// gh's output of a lookup, or nothing when the branch has no pull request.
std::optional<std::string> run_lookup(const std::vector<std::string>& args,
                                      const std::filesystem::path& worktree) {
  GhOutcome outcome;
  try {
    outcome = run_gh_outcome(args, worktree, {}, kLookupLimit);
  } catch (const GhError& e) {
    switch (e.kind()) {
      case GhError::Kind::NotInstalled:
        throw PullRequestError::not_installed();
      case GhError::Kind::TimedOut:
        throw PullRequestError::timed_out();
      default:
        throw PullRequestError::failed(std::string_view(e.message()).substr(sizeof("gh failed: ") - 1));
    }
  }
  if (outcome.exit_code == 0) return std::move(outcome.out);
  if (auto failure = classify_pr_view_failure(outcome.err)) throw *failure;
  return std::nullopt;
}

}  // namespace

PullRequestError PullRequestError::not_installed() {
  return {Kind::NotInstalled, "the GitHub CLI (gh) is not installed or not on PATH"};
}
PullRequestError PullRequestError::not_logged_in() {
  return {Kind::NotLoggedIn, "the GitHub CLI is not logged in"};
}
PullRequestError PullRequestError::no_github_remote() {
  return {Kind::NoGitHubRemote, "this repository has no GitHub remote"};
}
PullRequestError PullRequestError::timed_out() { return {Kind::TimedOut, "gh did not answer in time"}; }
PullRequestError PullRequestError::failed(std::string_view text) {
  return {Kind::Failed, "gh failed: " + std::string(text)};
}
PullRequestError PullRequestError::unreadable() {
  return {Kind::Unreadable, "gh answered with something Vesk cannot read"};
}

std::optional<PullRequestError> classify_pr_view_failure(std::string_view stderr_text) {
  const std::string lower = files::unicode_lower(stderr_text);
  if (contains(lower, "no pull requests found")) return std::nullopt;
  if (contains(lower, "could not determine current branch")) return std::nullopt;
  if (contains(lower, "gh auth login") || contains(lower, "not logged in")) {
    return PullRequestError::not_logged_in();
  }
  if (contains(lower, "no git remotes") || contains(lower, "known github host")) {
    return PullRequestError::no_github_remote();
  }
  return PullRequestError::failed(core::text::trim(stderr_text));
}

std::optional<PullRequestCheck> check_from_raw(const RawCheck& raw) {
  std::optional<std::string> name = raw.name ? raw.name : raw.context;
  if (!name) return std::nullopt;
  if (raw.workflow_name && !raw.workflow_name->empty()) {
    name = *raw.workflow_name + " / " + *name;
  }
  CheckState state = CheckState::Pending;
  if (raw.state) {
    if (*raw.state == "SUCCESS") {
      state = CheckState::Passed;
    } else if (*raw.state == "ERROR" || *raw.state == "FAILURE") {
      state = CheckState::Failed;
    }
  } else if (raw.status == "COMPLETED" && raw.conclusion) {
    const std::string& c = *raw.conclusion;
    if (c == "SUCCESS") {
      state = CheckState::Passed;
    } else if (c == "NEUTRAL" || c == "SKIPPED") {
      state = CheckState::Skipped;
    } else if (c == "FAILURE" || c == "TIMED_OUT" || c == "CANCELLED" ||
               c == "ACTION_REQUIRED" || c == "STARTUP_FAILURE" || c == "STALE") {
      state = CheckState::Failed;
    }
  }
  std::optional<std::string> link = raw.details_url ? raw.details_url : raw.target_url;
  if (link && link->empty()) link.reset();
  return PullRequestCheck{*std::move(name), state, std::move(link)};
}

PullRequest pull_request_from_raw(const RawPullRequest& raw) {
  PullRequest pr;
  if (raw.state == "OPEN") {
    pr.state = PullRequestState::Open;
  } else if (raw.state == "CLOSED") {
    pr.state = PullRequestState::Closed;
  } else if (raw.state == "MERGED") {
    pr.state = PullRequestState::Merged;
  } else {
    throw PullRequestError::unreadable();
  }
  if (raw.review_decision == "APPROVED") {
    pr.review = ReviewDecision::Approved;
  } else if (raw.review_decision == "CHANGES_REQUESTED") {
    pr.review = ReviewDecision::ChangesRequested;
  } else if (raw.review_decision == "REVIEW_REQUIRED") {
    pr.review = ReviewDecision::ReviewRequired;
  }
  const std::string merge = raw.merge_state_status.value_or("");
  if (merge == "CLEAN" || merge == "HAS_HOOKS") {
    pr.merge_state = MergeState::Clean;
  } else if (merge == "BEHIND" || merge == "BLOCKED") {
    pr.merge_state = MergeState::Blocked;
  } else if (merge == "DIRTY") {
    pr.merge_state = MergeState::Conflicting;
  } else if (merge == "DRAFT" || merge == "UNSTABLE") {
    pr.merge_state = MergeState::Unstable;
  } else {
    pr.merge_state = MergeState::Unknown;
  }
  pr.auto_merge = raw.auto_merge_request.has_value() && !raw.auto_merge_request->is_null();
  pr.number = raw.number;
  pr.title = raw.title;
  pr.url = raw.url;
  pr.is_draft = raw.is_draft;
  pr.head_branch = raw.head_ref_name;
  pr.head_sha = raw.head_ref_oid;
  pr.base_branch = raw.base_ref_name;
  for (const RawCheck& check : raw.status_check_rollup) {
    if (auto converted = check_from_raw(check)) pr.checks.push_back(*std::move(converted));
  }
  return pr;
}

PullRequest parse_pull_request(std::string_view output) {
  RawPullRequest raw;
  try {
    raw = json::from_str<RawPullRequest>(output);
  } catch (const json::Error&) {
    throw PullRequestError::unreadable();
  }
  return pull_request_from_raw(raw);
}

std::optional<PullRequest> pick_branch_pull_request(std::string_view output,
                                                    std::string_view branch) {
  std::vector<RawPullRequest> items;
  try {
    items = json::from_str<std::vector<RawPullRequest>>(output);
  } catch (const json::Error&) {
    throw PullRequestError::unreadable();
  }
  for (const RawPullRequest& item : items) {
    if (item.head_ref_name == branch && !item.is_cross_repository) {
      return pull_request_from_raw(item);
    }
  }
  return std::nullopt;
}

std::optional<std::string> gh_pr_view(const std::filesystem::path& worktree) {
  return run_lookup({"pr", "view", "--json", std::string(kPullRequestFields)}, worktree);
}

std::optional<PullRequest> read_pull_request(const std::filesystem::path& worktree) {
  const std::optional<std::string> output = gh_pr_view(worktree);
  if (!output) return std::nullopt;
  return parse_pull_request(*output);
}

std::optional<PullRequest> read_pull_request_by_list(const std::filesystem::path& worktree) {
  std::string branch;
  try {
    branch = git::run_git(git::GitCommand(worktree).add({"symbolic-ref", "--quiet", "--short", "HEAD"}));
  } catch (const git::GitError& e) {
    // Under --quiet a detached HEAD fails without a word: no branch, no pull request.
    if (e.kind() == git::GitErrorKind::Failed && e.stderr_text().empty()) return std::nullopt;
    throw PullRequestError::failed(e.message());
  }
  const std::optional<std::string> output = run_lookup(
      {"pr", "list", "--state=all", "--head=" + branch, "--limit=20", "--json",
       std::string(kPullRequestFields) + ",isCrossRepository"},
      worktree);
  if (!output) return std::nullopt;
  return pick_branch_pull_request(*output, branch);
}

}  // namespace vesk::core::pull_request
