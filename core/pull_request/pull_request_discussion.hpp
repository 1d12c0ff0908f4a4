// Reading the discussion of a pull request through gh: the conversation comments and reviews
// from `gh pr view`, then the review threads (at most 50, each with at most 50 comments) from one
// GraphQL query. A failed or unreadable threads read does not fail the discussion: its threads are
// empty and `threads_error` says why, so "no threads" and "threads unknown" stay apart.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/pull_request/discussion_records.hpp"

namespace vesk::core::pull_request {

// ----- gh's answers, as read: unknown keys skipped, absent keys defaulted as noted ---------------

struct RawAuthor {
  std::optional<std::string> login;
};
VESK_JSON_RECORD(RawAuthor,
    .module("vesk_core::pull_request::pull_request_discussion").object_only()
    .fields(VESK_FIELD(login).defaulted()))

struct RawComment {
  std::optional<std::string> id;
  std::optional<RawAuthor> author;
  std::string body;
  std::string created_at;
  std::string url;
};
VESK_JSON_RECORD(RawComment,
    .module("vesk_core::pull_request::pull_request_discussion").object_only()
    .fields(VESK_FIELD(id).defaulted(), VESK_FIELD(author).defaulted(),
            VESK_FIELD(body).defaulted(), VESK_FIELD(created_at).defaulted(),
            VESK_FIELD(url).defaulted()))

struct RawReview {
  std::optional<RawAuthor> author;
  std::string body;
  std::string state;
  std::optional<std::string> submitted_at;
};
VESK_JSON_RECORD(RawReview,
    .module("vesk_core::pull_request::pull_request_discussion").object_only()
    .fields(VESK_FIELD(author).defaulted(), VESK_FIELD(body).defaulted(),
            VESK_FIELD(state).defaulted(), VESK_FIELD(submitted_at).defaulted()))

// `gh pr view N --json comments,reviews`.
struct RawView {
  std::vector<RawComment> comments;
  std::vector<RawReview> reviews;
};
VESK_JSON_RECORD(RawView,
    .module("vesk_core::pull_request::pull_request_discussion").object_only()
    .fields(VESK_FIELD(comments).defaulted(), VESK_FIELD(reviews).defaulted()))

struct RawCommentList {
  std::vector<RawComment> nodes;
};
VESK_JSON_RECORD(RawCommentList,
    .module("vesk_core::pull_request::pull_request_discussion").object_only()
    .fields(VESK_FIELD(nodes)))

struct RawThread {
  std::string id;
  bool is_resolved = false;
  bool is_outdated = false;
  std::string path;
  std::optional<uint32_t> line;
  RawCommentList comments;
};
VESK_JSON_RECORD(RawThread,
    .module("vesk_core::pull_request::pull_request_discussion").object_only()
    .fields(VESK_FIELD(id), VESK_FIELD(is_resolved).defaulted(),
            VESK_FIELD(is_outdated).defaulted(), VESK_FIELD(path).defaulted(),
            VESK_FIELD(line).defaulted(), VESK_FIELD(comments)))

// The GraphQL answer: data.repository.pullRequest.reviewThreads.nodes, every step required.
struct RawThreadList {
  std::vector<RawThread> nodes;
};
VESK_JSON_RECORD(RawThreadList,
    .module("vesk_core::pull_request::pull_request_discussion").object_only()
    .fields(VESK_FIELD(nodes)))

struct RawThreadsPullRequest {
  RawThreadList review_threads;
};
VESK_JSON_RECORD(RawThreadsPullRequest,
    .module("vesk_core::pull_request::pull_request_discussion").object_only()
    .fields(VESK_FIELD(review_threads)))

struct RawRepository {
  RawThreadsPullRequest pull_request;
};
VESK_JSON_RECORD(RawRepository,
    .module("vesk_core::pull_request::pull_request_discussion").object_only()
    .fields(VESK_FIELD(pull_request)))

struct RawData {
  RawRepository repository;
};
VESK_JSON_RECORD(RawData,
    .module("vesk_core::pull_request::pull_request_discussion").object_only()
    .fields(VESK_FIELD(repository)))

struct RawThreads {
  RawData data;
};
VESK_JSON_RECORD(RawThreads,
    .module("vesk_core::pull_request::pull_request_discussion").object_only()
    .fields(VESK_FIELD(data)))

// The GraphQL query of the review threads, sent unchanged.
inline constexpr std::string_view kReviewThreadsQuery =
    "query($owner:String!,$repo:String!,$number:Int!){repository(owner:$owner,name:$repo){"
    "pullRequest(number:$number){reviewThreads(first:50){nodes{id isResolved isOutdated path line "
    "comments(first:50){nodes{id author{login} body createdAt url}}}}}}}";

// ----- turning answers into records ---------------------------------------------------------------

// The author is "ghost" when GitHub gave no author or no login; a missing id is empty.
DiscussionComment discussion_comment_from_raw(RawComment raw);
// Leaves out the empty comment-only reviews ("COMMENTED" with a blank body).
std::vector<ReviewSummary> review_summaries_from_raw(std::vector<RawReview> raw);
ReviewThread review_thread_from_raw(RawThread raw);

// The comments and reviews of the view's output. Throws GhError Failed "gh answered with
// something Vesk cannot read" for anything but one readable JSON value.
struct ViewParts {
  std::vector<DiscussionComment> comments;
  std::vector<ReviewSummary> reviews;
};
ViewParts parse_discussion_view(std::string_view output);
// The threads of the GraphQL output. Throws GhError Failed: the first GraphQL error message when
// the answer carries one and no threads, else "gh answered with something Vesk cannot read".
std::vector<ReviewThread> parse_review_threads(std::string_view output);

// The discussion of pull request `number`, asked in the worktree. Throws GhError when the view
// fails or cannot be read; a threads failure lands in `threads_error`.
Discussion read_discussion_body(const std::filesystem::path& worktree, uint32_t number);

}  // namespace vesk::core::pull_request
