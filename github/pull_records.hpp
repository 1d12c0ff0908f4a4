// The connector's records of one pull request at one revision, the pages of its changed files
// and the receipt of a published review. Same reading rules as connector_records.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "github/connector_records.hpp"

namespace vesk::github {

// A pull request's revision: its head and base commits. Unknown keys refuse it.
struct GitHubPrRevision {
  std::string head_sha;
  std::string base_sha;
  bool operator==(const GitHubPrRevision&) const = default;
};
VESK_JSON_RECORD(GitHubPrRevision, .module("vesk_github::catalog_github_pr").closed()
                                       .fields(VESK_FIELD(head_sha), VESK_FIELD(base_sha)))

// One pull request at one revision.
struct GitHubPullRequestDetails {
  GitHubRepository repository;
  uint64_t id = 0;
  uint64_t number = 0;
  GitHubPrRevision revision;
  std::string title;
  std::string body;
  bool body_truncated = false;
  std::string state;
  bool draft = false;
  bool merged = false;
  uint32_t changed_files = 0;
  std::optional<std::string> author;
  std::string head_ref;
  std::string base_ref;
  std::string updated_at;
  std::string url;
  bool operator==(const GitHubPullRequestDetails&) const = default;
};
VESK_JSON_RECORD(GitHubPullRequestDetails,
                 .module("vesk_github::records")
                     .fields(VESK_FIELD(repository), VESK_FIELD(id), VESK_FIELD(number),
                             VESK_FIELD(revision), VESK_FIELD(title), VESK_FIELD(body),
                             VESK_FIELD(body_truncated), VESK_FIELD(state), VESK_FIELD(draft),
                             VESK_FIELD(merged), VESK_FIELD(changed_files),
                             VESK_FIELD(author), VESK_FIELD(head_ref),
                             VESK_FIELD(base_ref), VESK_FIELD(updated_at), VESK_FIELD(url)))

// Why a file's patch is present or not.
enum class GitHubPatchStatus { Available, Unavailable, OmittedByLimit };
VESK_JSON_UNIT_ENUM(GitHubPatchStatus,
                    .module("vesk_github::records")
                        .variants(VESK_UNIT(Available), VESK_UNIT(Unavailable), VESK_UNIT(OmittedByLimit)))

// One changed file.
struct GitHubPullFile {
  std::string path;
  std::optional<std::string> previous_path;
  std::string status;
  uint32_t additions = 0;
  uint32_t deletions = 0;
  std::optional<std::string> patch;
  GitHubPatchStatus patch_status = GitHubPatchStatus::Unavailable;
  bool operator==(const GitHubPullFile&) const = default;
};
VESK_JSON_RECORD(GitHubPullFile, .module("vesk_github::records")
                                     .fields(VESK_FIELD(path), VESK_FIELD(previous_path),
                                             VESK_FIELD(status), VESK_FIELD(additions),
                                             VESK_FIELD(deletions), VESK_FIELD(patch),
                                             VESK_FIELD(patch_status)))

// One page of a pull request's changed files at one revision.
struct GitHubPullFilesPage {
  GitHubPrRevision revision;
  uint32_t page = 0;
  std::optional<uint32_t> next_page;
  uint32_t max_pages = 0;
  uint32_t total_changed_files = 0;
  bool files_limited = false;
  std::vector<GitHubPullFile> files;
  bool operator==(const GitHubPullFilesPage&) const = default;
};
VESK_JSON_RECORD(GitHubPullFilesPage,
                 .module("vesk_github::records")
                     .fields(VESK_FIELD(revision), VESK_FIELD(page), VESK_FIELD(next_page),
                             VESK_FIELD(max_pages), VESK_FIELD(total_changed_files),
                             VESK_FIELD(files_limited), VESK_FIELD(files)))

// The receipt of a published review.
struct GitHubPublishedReview {
  uint64_t id = 0;
  std::string commit_sha;
  std::string url;
  bool operator==(const GitHubPublishedReview&) const = default;
};
VESK_JSON_RECORD(GitHubPublishedReview, .module("vesk_github::records")
                                            .fields(VESK_FIELD(id), VESK_FIELD(commit_sha), VESK_FIELD(url)))

}  // namespace vesk::github
