// The one review a triggered turn may publish: COMMENT on the pull request whose event started
// it, at the event's head commit, through a GitHub App that the host's owner admitted for the
// bot, source and repository, with a private key kept outside every bot folder. The trigger
// store records one attempt per revision, so a second call for the same revision is refused.
#pragma once

#include <string>
#include <string_view>

#include "core/json/value.hpp"
#include "desktop/bots/catalog/tool_answer.hpp"
#include "desktop/bots/triggers/jobs.hpp"
#include "github/pull_records.hpp"

namespace vesk::desktop::bots {

class TriggerRuntime;

inline constexpr std::string_view kReviewArguments =
    "Check the review content and the base commit.";
inline constexpr std::string_view kPublishNotAuthorized =
    "Publishing reviews was not authorized for this trigger.";
inline constexpr std::string_view kNoAdmittedPublisher =
    "Configure a GitHub App installation on the runner before publishing.";
inline constexpr std::string_view kKeyInsideBotFolders =
    "Use a private GitHub App key outside all bot folders.";
inline constexpr std::string_view kKeyUnverified = "The GitHub App key could not be verified.";
inline constexpr std::string_view kProfileUnverified = "The bot profile could not be verified.";
inline constexpr std::string_view kKeyNotRegular =
    "Use a regular private key outside all bot profiles.";
inline constexpr std::string_view kReviewAttempted =
    "A review of this revision has already been attempted by this bot. Check GitHub.";
inline constexpr std::string_view kReviewNotRecorded = "Could not record this review safely.";
inline constexpr std::string_view kReviewChangedOrNotRecorded =
    "This trigger changed or the review could not be recorded safely.";
inline constexpr std::string_view kReceiptUnreadable = "Could not read the review receipt.";
inline constexpr std::string_view kGitHubUnfinished = "The GitHub request could not finish.";

// The answer of a review GitHub published: the review as compact JSON, or, when it cannot be
// written so, the refusal "Could not read the review receipt." (the receipt stays either way).
ToolOutcome published_review_answer(const github::GitHubPublishedReview& published);

// The answer of `bot_trigger_publish_review`; refusals are TriggerRefusal.
std::string publish_trigger_review(TriggerRuntime& runtime, const ClaimedTriggerJob& job,
                                   const core::json::Value& arguments);

}  // namespace vesk::desktop::bots
