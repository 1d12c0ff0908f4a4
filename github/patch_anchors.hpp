// Inline-comment anchoring: a review is published whole or not at all, so every inline comment
// must sit on a line that the pull request's patch shows for the revision under review. A patch
// (GitHub's unified-diff hunks of one file) becomes the set of commentable (side, line) anchors.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "github/review_draft.hpp"

namespace vesk::github {

inline constexpr const char* kNotAnchored = "An inline comment is not anchored in the visible patch for this revision.";
inline constexpr size_t kLargestCommentedPatch = 12'288;

using Anchor = std::pair<GitHubReviewSide, uint32_t>;

// "start[,count]" after its sign: start and count (1 when absent), or none when invalid.
std::optional<std::pair<uint32_t, uint32_t>> parse_hunk_range(std::string_view text);

// The anchors a patch shows, or none when the patch is malformed or holds no hunk.
std::optional<std::set<Anchor>> visible_anchors(std::string_view patch);

// One changed file as a files page lists it.
struct PatchedFile {
  std::string filename;
  std::optional<std::string> patch;
};

// Walks the pull request's files pages (page 1 up to min(10, ceil(changed_files / 10))) until
// every commented path was met, and throws GitHubApiError(kNotAnchored) when a comment is not
// anchored. Errors of `read_page` pass through unchanged.
void check_comment_anchors(uint32_t changed_files, const std::vector<GitHubInlineComment>& comments,
                           const std::function<std::vector<PatchedFile>(uint32_t page)>& read_page);

}  // namespace vesk::github
