// The bodies of the bot's connector tools in its direct chat: the list of its granted
// connections, a read from one of them (GitHub's repository summary through the broker, or a
// read-only tool of the hosted Linear or Sentry MCP server), the read of a granted pull request
// and the preparation of a comment-only review for the owner's approval. Reads run as tasks of
// their own that the tool waits for at most 60 seconds.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/json/json.hpp"
#include "desktop/bots/catalog/catalog.hpp"
#include "desktop/bots/catalog/records.hpp"
#include "desktop/bots/catalog/tool_answer.hpp"
#include "desktop/bots/registry/access.hpp"
#include "github/pull_records.hpp"
#include "github/review_draft.hpp"

namespace vesk::desktop::bots {

inline constexpr const char* kConnectorsUnavailable = "Connected accounts are unavailable.";
inline constexpr const char* kConnectorLate = "The connector did not answer in time.";
inline constexpr const char* kConnectorStopped = "The connector stopped unexpectedly.";
inline constexpr const char* kCheckReadArguments = "Check the read operation and arguments.";
inline constexpr const char* kPullArguments = "Provide a PR number and an optional diff page.";
inline constexpr const char* kPrepareArguments =
    "Provide the PR number, verified head/base and a comment-only review draft.";
inline constexpr const char* kOperationNotAllowed = "This connector does not allow that operation.";
inline constexpr const char* kArgumentsNotObject = "Arguments must be an object.";
inline constexpr const char* kOnlyRepositoryId =
    "Pass only the repositoryId from your connected repositories.";
inline constexpr const char* kChooseRepositoryId = "Choose a GitHub repository ID.";
inline constexpr const char* kSmallArguments = "Arguments must be a small JSON object.";
// The most bytes of compact JSON a read sends to a hosted MCP server as its arguments.
inline constexpr size_t kMostConnectorArgumentBytes = 8192;
inline constexpr const char* kReviewReason = "Publish this comment-only review to GitHub?";
inline constexpr const char* kReviewLabel = "GitHub review";

struct PullToolArguments {
  uint64_t number = 0;
  std::optional<uint32_t> page;
  std::optional<std::string> repository_id;
};
// clang-format off
VESK_JSON_RECORD(PullToolArguments, .module("vesk_ide_lib::bots::connector_tools").name("Pull").closed()
    .fields(VESK_FIELD(number), VESK_FIELD(page), VESK_FIELD(repository_id)))
// clang-format on

struct PrepareToolArguments {
  uint64_t number = 0;
  github::GitHubPrRevision revision;
  github::GitHubReviewDraft draft;
  std::optional<std::string> repository_id;
};
// clang-format off
VESK_JSON_RECORD(PrepareToolArguments, .module("vesk_ide_lib::bots::connector_tools").name("Prepare").closed()
    .fields(VESK_FIELD(number), VESK_FIELD(revision), VESK_FIELD(draft), VESK_FIELD(repository_id)))
// clang-format on

// Runs `work` on a thread of its own and waits for its one answer at most `limit`. No answer in
// time, or a work that ends without one (it threw), is kConnectorLate, and the work is cancelled:
// it stops at its next check of `connector_work_cancelled`, a hosted MCP read at its next poll
// slice; what it had sent already stays sent, and its result, if one comes, is dropped.
ToolOutcome await_connector_answer(std::function<ToolOutcome()> work,
                                   std::chrono::milliseconds limit = std::chrono::seconds(60));
// Inside a work of `await_connector_answer`: whether it was given up on (false elsewhere), and
// the flag itself for calls that take a stop flag (none elsewhere).
bool connector_work_cancelled();
const std::atomic<bool>* connector_work_stop();
// At quit: cancels the works still running and waits for them.
void join_connector_reads();

// The catalog's read of one granted connection: GitHub's summary of the granted repository, or
// the named read-only tool of the provider's hosted MCP server with the account's token.
ToolOutcome read_catalog_connector(CatalogStore& store, const std::string& bot,
                                   const CatalogRead& read,
                                   const std::filesystem::path& working_folder);

ToolOutcome run_bot_connector_list(const CatalogStore& store, const std::string& bot);
ToolOutcome run_bot_connector_read(const std::shared_ptr<CatalogStore>& store,
                                   const std::string& bot, const core::json::Value& arguments,
                                   const std::filesystem::path& working_folder,
                                   std::chrono::milliseconds limit = std::chrono::seconds(60));
ToolOutcome run_bot_github_read_pull_request(
    const std::shared_ptr<CatalogStore>& store, const std::string& bot,
    const core::json::Value& arguments, std::chrono::milliseconds limit = std::chrono::seconds(60));
// The prepared review to put before the owner, or the refusal.
std::variant<ToolOutcome, PreparedGitHubReview> prepare_bot_github_review(
    const std::shared_ptr<CatalogStore>& store, const std::string& bot,
    const core::json::Value& arguments, std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace vesk::desktop::bots
