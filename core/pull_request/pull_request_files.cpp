#include "core/pull_request/pull_request_files.hpp"

#include <chrono>

#include "core/changes/change_error.hpp"
#include "core/pull_request/pull_request_lookup.hpp"
#include "core/pull_request/run_gh.hpp"

namespace vesk::core::pull_request {
namespace {

using changes::ChangeError;

constexpr uint32_t kFilesPerPage = 30;
constexpr uint32_t kLastPage = 100;
constexpr size_t kPatchLimit = 65536;
constexpr std::chrono::seconds kFilesLimit{30};

void check_pull_request_head(const std::filesystem::path& worktree, uint32_t number,
                             const std::string& head, PullRequestLookup lookup) {
  const std::optional<PullRequest> found = lookup(worktree);
  if (!found || head.empty() || found->number != number || found->head_sha != head) {
    throw ChangeError::refused("the pull request changed; reload it to see its files");
  }
}

}  // namespace

PullRequestFilePage read_file_page(std::string_view answer, uint32_t page) {
  PullRequestFilePage result;
  try {
    // GitHub's answer is a list of objects: the array form of a file is no file here.
    for (const json::Value& item : json::from_str<std::vector<json::Value>>(answer)) {
      if (!item.is_object()) throw json::Error("a file that is no object");
      result.files.push_back(json::from_text_value<PullRequestFile>(item));
    }
  } catch (const json::Error&) {
    throw ChangeError::refused("GitHub returned an invalid pull request file list");
  }
  for (PullRequestFile& file : result.files) {
    if (file.patch && file.patch->size() > kPatchLimit) file.patch.reset();
  }
  if (page < kLastPage && result.files.size() == kFilesPerPage) result.next_page = page + 1;
  return result;
}

PullRequestFilePage list_pull_request_files_body(const std::filesystem::path& worktree,
                                                 uint32_t number, const std::string& head,
                                                 uint32_t page, PullRequestLookup lookup) {
  if (number == 0 || page == 0 || page > kLastPage) {
    throw ChangeError::refused("invalid pull request number or file page");
  }
  check_pull_request_head(worktree, number, head, lookup);
  const std::string answer =
      run_gh({"api", "repos/{owner}/{repo}/pulls/" + std::to_string(number) +
                         "/files?per_page=" + std::to_string(kFilesPerPage) +
                         "&page=" + std::to_string(page)},
             worktree, {}, kFilesLimit);
  // A head that moved while the page was read makes the page stale.
  check_pull_request_head(worktree, number, head, lookup);
  return read_file_page(answer, page);
}

}  // namespace vesk::core::pull_request
