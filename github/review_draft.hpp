// What a bot wants to say on a pull request: one review text and inline comments, each on one
// line of one side of the diff. Unknown keys refuse both records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/json/json.hpp"

namespace vesk::github {

enum class GitHubReviewSide { Left, Right };
VESK_JSON_UNIT_ENUM(GitHubReviewSide, .module("vesk_github::catalog_github_pr")
                                          .rename(::vesk::core::json::Rename::Upper)
                                          .variants(VESK_UNIT(Left), VESK_UNIT(Right)))

struct GitHubInlineComment {
  std::string path;
  uint32_t line = 0;
  GitHubReviewSide side = GitHubReviewSide::Right;
  std::string body;
  bool operator==(const GitHubInlineComment&) const = default;
};
VESK_JSON_RECORD(GitHubInlineComment, .module("vesk_github::catalog_github_pr").closed()
                                          .fields(VESK_FIELD(path), VESK_FIELD(line), VESK_FIELD(side),
                                                  VESK_FIELD(body)))

struct GitHubReviewDraft {
  std::string body;
  std::vector<GitHubInlineComment> comments;  // an absent key reads as the empty list
  bool operator==(const GitHubReviewDraft&) const = default;
};
VESK_JSON_RECORD(GitHubReviewDraft, .module("vesk_github::catalog_github_pr").closed()
                                        .fields(VESK_FIELD(body), VESK_FIELD(comments).defaulted()))

}  // namespace vesk::github
