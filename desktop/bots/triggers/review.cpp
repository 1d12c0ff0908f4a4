#include "desktop/bots/triggers/review.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "core/json/json.hpp"
#include "desktop/bots/catalog/catalog.hpp"
#include "desktop/bots/catalog/connector_tools.hpp"
#include "desktop/bots/catalog/pull_reads.hpp"
#include "desktop/bots/catalog/repository_grants.hpp"
#include "desktop/bots/catalog/view.hpp"
#include "desktop/bots/triggers/dispatch.hpp"
#include "desktop/bots/triggers/permissions.hpp"
#include "desktop/bots/triggers/runtime.hpp"
#include "desktop/ipc/ipc_error.hpp"
#include "github/app_client.hpp"
#include "github/app_key.hpp"
#include "github/installation_credential.hpp"
#include "github/publication_receipts.hpp"
#include "github/review_publication.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;

struct ReviewArguments {
  std::string base_sha;
  github::GitHubReviewDraft review;
};
// clang-format off
VESK_JSON_RECORD(ReviewArguments, .closed().fields(VESK_FIELD(base_sha), VESK_FIELD(review)))
// clang-format on

// Whether `path` lies in `folder` or is it, compared component by component.
bool lies_under(const fs::path& path, const fs::path& folder) {
  auto inner = path.begin();
  for (auto outer = folder.begin(); outer != folder.end(); ++outer, ++inner) {
    if (outer->empty()) continue;  // a trailing separator
    if (inner == path.end() || *inner != *outer) return false;
  }
  return true;
}

// The file's final path as the open file holds it, links resolved.
std::optional<fs::path> canonical_of(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::error_code error;
  const fs::path held = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
  ::close(fd);
  if (error) return std::nullopt;
  return held;
}

bool same_components(const fs::path& a, const fs::path& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// Whether the catalog holds a GitHub account connected through the official connector App.
bool holds_official_github(const CatalogStore& catalog) {
  Saved settings;
  try {
    settings = read_connector_settings(catalog);
  } catch (const std::exception& error) {
    throw TriggerRefusal(ipc::error_message(error));
  }
  return std::any_of(settings.accounts.begin(), settings.accounts.end(),
                     [](const Account& account) {
                       return account.provider == CatalogProvider::Github &&
                              std::holds_alternative<github::GitHubOfficialSecret>(account.secret);
                     });
}

// The texts of a receipt that could not be recorded: the store failed, or the job's trigger is
// no longer current.
struct RecordRefusals {
  std::string_view failed;
  std::string_view not_current;
};
// The broker's path answers one text for both; the App's path tells them apart.
constexpr RecordRefusals kBrokerRecordRefusals{kReviewChangedOrNotRecorded,
                                               kReviewChangedOrNotRecorded};
constexpr RecordRefusals kAppRecordRefusals{kReviewNotRecorded, kTriggerNoLongerEnabled};

// The receipt of this job's attempt on the revision; refused when one exists. The insert itself
// holds only while the rule is at the job's revision and enabled: a rule that changes after the
// check below adds no row, which answers as an attempted revision.
void record_attempt(TriggerStore& store, const ClaimedTriggerJob& job,
                    const github::PublicationAttempt& attempt, const RecordRefusals& refusals) {
  if (!is_trigger_job_current(store, job)) throw TriggerRefusal(std::string(refusals.not_current));
  bool recorded = false;
  try {
    core::sqlite::Connection db = open_trigger_db(store);
    recorded = github::record_publication_receipt(
        db, attempt, github::publication_time(std::chrono::system_clock::now()));
  } catch (const std::exception&) {
    throw TriggerRefusal(std::string(refusals.failed));
  }
  if (!recorded) throw TriggerRefusal(std::string(kReviewAttempted));
}

// Gives the receipt up again after an exchange that published nothing.
void drop_attempt(TriggerStore& store, const github::PublicationAttempt& attempt) {
  try {
    core::sqlite::Connection db = open_trigger_db(store);
    github::delete_publication_receipt(db, attempt);
  } catch (const std::exception&) {
  }
}

// The outcome of the exchange within the wait, as the answer or a refusal.
std::string answer_of(const ToolOutcome& outcome) {
  if (outcome.is_error && outcome.text == kConnectorLate) {
    throw TriggerRefusal(std::string(kConnectorNotConfirmed));
  }
  if (outcome.is_error) throw TriggerRefusal(outcome.text);
  return outcome.text;
}

// The official App's path: the bot's grant of the event's repository, then the review prepared
// against the live revision and published under that grant through the broker.
std::string publish_through_broker(TriggerRuntime& runtime, const ClaimedTriggerJob& job,
                                   const PullFacts& pull, const ReviewArguments& read) {
  const std::shared_ptr<CatalogStore> catalog = runtime.services().catalog;
  std::string reference;
  try {
    // Checked before any receipt is recorded.
    const RepositoryGrant grant =
        check_repository_read_grant(*catalog, job.bot, pull.repository_id);
    reference = std::to_string(grant.repository->installation) + ":" +
                std::to_string(grant.repository->repository);
  } catch (const std::exception& error) {
    throw TriggerRefusal(ipc::error_message(error));
  }
  const github::PublicationAttempt attempt{
      job.owner, pull.repository_id, pull.number, pull.head_sha, job.id, job.rule, job.revision};
  record_attempt(runtime.store(), job, attempt, kBrokerRecordRefusals);
  const github::GitHubPrRevision revision{pull.head_sha, read.base_sha};
  return answer_of(await_connector_answer(
      [catalog, store = runtime.services().store, bot = job.bot, reference, attempt, revision,
       number = pull.number, review = read.review]() -> ToolOutcome {
        PreparedGitHubReview prepared;
        try {
          prepared = prepare_github_review(*catalog, bot, reference, number, revision, review);
        } catch (const std::exception& error) {
          drop_attempt(*store, attempt);
          return tool_refused(ipc::error_message(error));
        }
        github::GitHubPublishedReview published;
        try {
          published = publish_prepared_review(*catalog, bot, prepared);
        } catch (const BrokerCallError& error) {
          // Only an unanswered call may have published: its receipt keeps the revision from a
          // second try. A refusal published nothing, so a later run may try the head again.
          if (error.kind() == github::BrokerErrorKind::Unavailable) {
            return tool_refused(github::ReviewNotConfirmed().what());
          }
          drop_attempt(*store, attempt);
          return tool_refused(ipc::error_message(error));
        } catch (const CatalogError& error) {
          // Refused before the call was made.
          drop_attempt(*store, attempt);
          return tool_refused(ipc::error_message(error));
        } catch (const std::exception& error) {
          return tool_refused(ipc::error_message(error));
        }
        return published_review_answer(published);
      },
      kConnectorWait));
}

}  // namespace

ToolOutcome published_review_answer(const github::GitHubPublishedReview& published) {
  try {
    // Built as a value first: text that is not UTF-8 fails there instead of reaching the answer.
    return tool_done(json::to_string(json::to_value(published)));
  } catch (const json::Error&) {
    return tool_refused(std::string(kReceiptUnreadable));
  }
}

std::string publish_trigger_review(TriggerRuntime& runtime, const ClaimedTriggerJob& job,
                                   const json::Value& arguments) {
  ReviewArguments read;
  try {
    read = json::from_str<ReviewArguments>(json::to_string(arguments));
  } catch (const json::Error&) {
    throw TriggerRefusal(std::string(kReviewArguments));
  }
  const PullFacts pull = pull_facts(job);
  if (const auto& catalog = runtime.services().catalog;
      catalog && holds_official_github(*catalog)) {
    return publish_through_broker(runtime, job, pull, read);
  }
  if (!job.config.allow_publish) throw TriggerRefusal(std::string(kPublishNotAuthorized));
  TriggerStore& store = runtime.store();
  const Authority authority = read_trigger_authority(store.root());
  const auto publisher = find_admitted_publisher(authority.publishers, job.bot,
                                                 job.config.source_id, pull.repository_id);
  if (!publisher) throw TriggerRefusal(std::string(kNoAdmittedPublisher));
  const fs::path key_file(publisher->private_key_file);
  if (!key_file.is_absolute() || lies_under(key_file, store.root())) {
    throw TriggerRefusal(std::string(kKeyInsideBotFolders));
  }
  const auto key_path = canonical_of(key_file);
  if (!key_path) throw TriggerRefusal(std::string(kKeyUnverified));
  const auto root_path = canonical_of(store.root());
  if (!root_path) throw TriggerRefusal(std::string(kProfileUnverified));
  if (!same_components(*key_path, key_file) || lies_under(*key_path, *root_path)) {
    throw TriggerRefusal(std::string(kKeyNotRegular));
  }
  const std::string pem = read_runner_private_file(key_file);
  github::GitHubAppKey key;
  try {
    key = github::parse_github_app_key(publisher->app_id, pem);
  } catch (const std::exception& error) {
    throw TriggerRefusal(ipc::error_message(error));
  }
  // A client of this publication's own: a rate-limit pause it meets holds back neither the
  // catalog's client nor another publication.
  std::optional<github::GitHubAppClient> client;
  if (runtime.services().catalog) {
    auto config = new_github_connector_client();
    if (const auto* failure = std::get_if<std::string>(&config)) throw TriggerRefusal(*failure);
    client = std::get<github::GitHubAppClient>(std::move(config));
  } else {
    client.emplace();
  }
  const github::PublicationAttempt attempt{
      job.owner, pull.repository_id, pull.number, pull.head_sha, job.id, job.rule, job.revision};
  const github::GitHubPrRevision revision{pull.head_sha, read.base_sha};
  // The exchange with GitHub is waited for at most 50 s; what it did meanwhile is not undone,
  // and its receipt keeps the revision from a second attempt. The credential comes first, before
  // any receipt: a run that cannot get one leaves the revision as it was.
  const ToolOutcome outcome = await_connector_answer(
      [store = runtime.services().store, job, client = *client, key, publisher = *publisher,
       attempt, revision, number = pull.number, review = read.review]() -> ToolOutcome {
        std::optional<github::InstallationClient> credential;
        try {
          credential = github::mint_publication_credential(client, key, publisher.installation_id,
                                                           attempt.repository_id);
        } catch (const github::GitHubApiError& error) {
          return tool_refused(ipc::error_message(error));
        } catch (const std::exception&) {
          return tool_refused(std::string(kGitHubUnfinished));
        }
        try {
          record_attempt(*store, job, attempt, kAppRecordRefusals);
        } catch (const TriggerRefusal& refusal) {
          return tool_refused(ipc::error_message(refusal));
        }
        // A draft out of bounds publishes nothing, so the revision may be tried again.
        try {
          github::validate_review_draft(revision, review);
        } catch (const std::exception& error) {
          drop_attempt(*store, attempt);
          return tool_refused(ipc::error_message(error));
        }
        github::GitHubPublishedReview published;
        try {
          published = github::publish_comment_review(*credential, number, revision, review);
        } catch (const github::GitHubApiError& error) {
          // Nothing was published: the revision may be tried again.
          drop_attempt(*store, attempt);
          return tool_refused(ipc::error_message(error));
        } catch (const std::exception&) {
          // GitHub may hold the review (unconfirmed, or the exchange broke off): the receipt
          // stays, so it is never published twice.
          return tool_refused(github::ReviewNotConfirmed().what());
        }
        return published_review_answer(published);
      },
      kConnectorWait);
  return answer_of(outcome);
}

}  // namespace vesk::desktop::bots
