// The discussion of a pull request: general comments, submitted reviews and the review threads
// on lines of the diff.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"

namespace vesk::core::pull_request {

// One comment, general or in a thread.
struct DiscussionComment {
  std::string id;
  std::string author;
  std::string body;
  std::string created_at;
  std::string url;
  bool operator==(const DiscussionComment&) const = default;
};
// clang-format off
VESK_JSON_RECORD(DiscussionComment,
    .module("vesk_core::pull_request::pull_request_discussion")
    .fields(VESK_FIELD(id), VESK_FIELD(author), VESK_FIELD(body),
            VESK_FIELD(created_at).doc(" When it was written, as GitHub prints it (ISO 8601)."),
            VESK_FIELD(url)))
// clang-format on

enum class ReviewVerdict { Approved, ChangesRequested, Commented, Dismissed, Pending };
VESK_JSON_UNIT_ENUM(ReviewVerdict,
    .module("vesk_core::pull_request::pull_request_discussion")
    .variants(VESK_UNIT(Approved), VESK_UNIT(ChangesRequested), VESK_UNIT(Commented),
              VESK_UNIT(Dismissed), VESK_UNIT(Pending)))

// One submitted review.
struct ReviewSummary {
  std::string author;
  ReviewVerdict verdict = ReviewVerdict::Commented;
  std::string body;
  std::string submitted_at;
  bool operator==(const ReviewSummary&) const = default;
};
VESK_JSON_RECORD(ReviewSummary,
    .module("vesk_core::pull_request::pull_request_discussion")
    .fields(VESK_FIELD(author), VESK_FIELD(verdict), VESK_FIELD(body), VESK_FIELD(submitted_at)))

struct ReviewThread {
  std::string id;  // what replying to and resolving the thread name
  std::string path;
  std::optional<uint32_t> line;
  bool resolved = false;
  bool outdated = false;
  std::vector<DiscussionComment> comments;
  bool operator==(const ReviewThread&) const = default;
};
VESK_JSON_RECORD(ReviewThread,
    .module("vesk_core::pull_request::pull_request_discussion")
    .doc(" A conversation on a line of the diff.")
    .fields(VESK_FIELD(id), VESK_FIELD(path), VESK_FIELD(line), VESK_FIELD(resolved),
            VESK_FIELD(outdated).doc(" The code it was about has changed since."),
            VESK_FIELD(comments)))

struct Discussion {
  std::vector<DiscussionComment> comments;
  std::vector<ReviewSummary> reviews;
  std::vector<ReviewThread> threads;
  // Why the review threads could not be read (`threads` is then empty); none when they were.
  std::optional<std::string> threads_error;
  bool operator==(const Discussion&) const = default;
};
VESK_JSON_RECORD(Discussion,
    .module("vesk_core::pull_request::pull_request_discussion")
    .fields(VESK_FIELD(comments), VESK_FIELD(reviews), VESK_FIELD(threads),
            VESK_FIELD(threads_error).doc(
                " Why the review threads could not be read; null when they were.")))
VESK_JSON_EXTERN_CODEC(Discussion);

}  // namespace vesk::core::pull_request
