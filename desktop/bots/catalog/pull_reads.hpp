// The three ways a bot touches a GitHub pull request through its catalog grants: the read of a
// trigger event's pull request pinned to the event's head commit, the preparation of a
// comment-only review checked against the live pull request, and the publication of a prepared
// review once the owner approved it. Each answer rests on the grant in force when it is given:
// after a network exchange the grant is looked up again and compared. Calls block on the network.
// Failures are CatalogError with one sentence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/bots/catalog/catalog.hpp"
#include "desktop/bots/catalog/requests.hpp"
#include "desktop/bots/registry/access.hpp"
#include "github/broker_records.hpp"

namespace vesk::desktop::bots {

inline constexpr const char* kNotLocalGitHub =
    "This connection does not use local GitHub credentials.";
inline constexpr const char* kEventPullChanged =
    "The pull request changed or closed. Wait for its next event.";
inline constexpr const char* kPullUnreadable = "The pull request response could not be read.";
inline constexpr const char* kPullNotRead = "Could not read the pull request.";
inline constexpr const char* kReviewTargetChanged =
    "The repository or pull request changed. Read it again first.";
inline constexpr const char* kReviewGrantChanged =
    "The GitHub grant changed. Prepare a new review before publishing.";

// The pull request as compact JSON, or with `page` that page of its changed files.
std::string read_event_pull_request(CatalogStore& store, std::string_view bot,
                                    uint64_t repository_id, uint64_t number,
                                    std::string_view head_sha, std::optional<uint32_t> page);

// The bot tool's read of a granted repository's pull request (or one page of its changed files),
// as compact JSON.
std::string read_pull_request_for_bot(CatalogStore& store, std::string_view bot,
                                      const std::optional<std::string>& repository, uint64_t number,
                                      std::optional<uint32_t> page);

PreparedGitHubReview prepare_github_review(CatalogStore& store, std::string_view bot,
                                           const std::optional<std::string>& repository,
                                           uint64_t number,
                                           const github::GitHubPrRevision& revision,
                                           const github::GitHubReviewDraft& draft);

github::GitHubPublishedReview publish_prepared_review(CatalogStore& store, std::string_view bot,
                                                      const PreparedGitHubReview& review);

}  // namespace vesk::desktop::bots
