// Comment-only reviews through the GitHub App: the bounds every draft must meet, the request
// body, and the publication with a repository-scoped installation token. Before the one POST
// the publication proves the token's scope, pins the revision, and anchors every inline comment
// in the visible patch; after it, only an answer that matches the sent review counts as done.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "github/installation_credential.hpp"
#include "github/pull_records.hpp"
#include "github/review_draft.hpp"

namespace vesk::github {

inline constexpr const char* kDraftOutOfBounds =
    "A comment-only review needs a bounded, non-empty body and unique inline comments.";
inline constexpr const char* kNoLongerOpen = "The pull request is no longer open.";

// The JSON body of the review POST.
struct ReviewRequest {
  std::string event = "COMMENT";
  std::string commit_id;
  std::string body;
  std::vector<GitHubInlineComment> comments;  // left out entirely when empty
};
VESK_JSON_RECORD(ReviewRequest, .module("vesk_github::rest").rename(::vesk::core::json::Rename::Snake)
                                    .fields(VESK_FIELD(event), VESK_FIELD(commit_id), VESK_FIELD(body),
                                            VESK_FIELD(comments).skip_if_empty()))

// Throws GitHubApiError (kFullShasRequired or kDraftOutOfBounds).
void validate_review_draft(const GitHubPrRevision& revision, const GitHubReviewDraft& draft);

std::string review_request_body(const GitHubPrRevision& revision, const GitHubReviewDraft& draft);

// Publishes the draft. Throws GitHubApiError when nothing was published, ReviewNotConfirmed when
// GitHub may or may not hold the review.
GitHubPublishedReview publish_comment_review(const InstallationClient& credential, uint64_t number,
                                             const GitHubPrRevision& revision, const GitHubReviewDraft& draft);

}  // namespace vesk::github
