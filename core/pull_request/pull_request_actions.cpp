#include "core/pull_request/pull_request_actions.hpp"

#include <chrono>

#include "core/changes/change_error.hpp"
#include "core/json/json.hpp"
#include "core/pull_request/run_gh.hpp"

namespace vesk::core::pull_request {
namespace {

constexpr std::chrono::seconds kMethodsLimit{30};
constexpr std::chrono::seconds kActionLimit{120};

const char* method_flag(MergeMethod method) {
  switch (method) {
    case MergeMethod::Squash:
      return "--squash";
    case MergeMethod::Rebase:
      return "--rebase";
    case MergeMethod::Merge:
      break;
  }
  return "--merge";
}

// gh's answer of the merge-method query: one object, the three booleans required, other keys
// skipped, a key given twice refused.
struct RawMethods {
  bool merge_commit_allowed = false;
  bool squash_merge_allowed = false;
  bool rebase_merge_allowed = false;
};
// clang-format off
VESK_JSON_RECORD(RawMethods, .module("vesk_core::pull_request::pull_request_actions").object_only()
    .fields(VESK_FIELD(merge_commit_allowed), VESK_FIELD(squash_merge_allowed),
            VESK_FIELD(rebase_merge_allowed)))
// clang-format on

}  // namespace

bool is_full_commit_id(std::string_view text) {
  if (text.size() != 40 && text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::vector<MergeMethod> get_merge_methods_body(const std::filesystem::path& worktree) {
  const std::string output =
      run_gh({"repo", "view", "--json", "mergeCommitAllowed,squashMergeAllowed,rebaseMergeAllowed"},
             worktree, {}, kMethodsLimit);
  RawMethods allowed;
  try {
    allowed = json::from_str<RawMethods>(output);
  } catch (const json::Error&) {
    throw GhError::failed("gh answered with something unreadable");
  }
  std::vector<MergeMethod> methods;
  if (allowed.squash_merge_allowed) methods.push_back(MergeMethod::Squash);
  if (allowed.merge_commit_allowed) methods.push_back(MergeMethod::Merge);
  if (allowed.rebase_merge_allowed) methods.push_back(MergeMethod::Rebase);
  return methods;
}

std::vector<std::string> pull_request_action_args(uint32_t number, const PullRequestAction& action) {
  const std::string n = std::to_string(number);
  if (const auto* merge = std::get_if<action::Merge>(&action)) {
    std::vector<std::string> args{"pr", "merge", n, method_flag(merge->method)};
    if (merge->auto_) args.emplace_back("--auto");
    return args;
  }
  if (std::holds_alternative<action::Close>(action)) return {"pr", "close", n};
  if (std::holds_alternative<action::Reopen>(action)) return {"pr", "reopen", n};
  if (std::holds_alternative<action::MarkReady>(action)) return {"pr", "ready", n};
  return {"pr", "ready", n, "--undo"};
}

void apply_pull_request_action(const std::filesystem::path& worktree, uint32_t number,
                               const PullRequestAction& action,
                               const std::optional<std::string>& expected_head) {
  std::vector<std::string> args = pull_request_action_args(number, action);
  if (std::holds_alternative<action::Merge>(action)) {
    // The head the user looked at: a merge must not take commits pushed after it.
    if (!expected_head || !is_full_commit_id(*expected_head)) {
      throw changes::ChangeError::refused("Refresh the pull request before merging.");
    }
    args.push_back("--match-head-commit=" + *expected_head);
  }
  run_gh(args, worktree, {}, kActionLimit);
}

}  // namespace vesk::core::pull_request
