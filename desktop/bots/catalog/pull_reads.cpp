#include "desktop/bots/catalog/pull_reads.hpp"

#include "core/error/whole_text.hpp"
#include "desktop/bots/catalog/credentials.hpp"
#include "desktop/bots/catalog/repository_grants.hpp"
#include "desktop/bots/catalog/view.hpp"
#include "github/app_pull_reads.hpp"
#include "github/broker_client.hpp"
#include "github/review_publication.hpp"

namespace vesk::desktop::bots {
namespace {

[[noreturn]] void fail(const std::string& sentence) {
  throw CatalogError(sentence);
}

// A read with a local user token; GitHub's sentence on failure.
template <class F>
auto github_read(F&& read) {
  try {
    return read();
  } catch (const CatalogError&) {
    throw;
  } catch (const std::runtime_error& error) {
    fail(core::error_message(error));
  } catch (...) {
    fail(kGitHubRequestUnfinished);
  }
}

template <class T>
std::string compact(const T& record) {
  try {
    return core::json::to_string(record);
  } catch (...) {
    fail(kPullUnreadable);
  }
}

// Reads a granted repository's pull request and its files pages: through the broker with the
// grant's scope, or with the account's own GitHub user token when the grant has none.
class GrantedPulls {
 public:
  GrantedPulls(CatalogStore& store, const RepositoryGrant& grant) : repository_(*grant.repository) {
    if (repository_.official) {
      broker_ = check_scope_origin(*repository_.official);
      return;
    }
    const auto config = github_connector_config(store);
    if (const auto* error = std::get_if<std::string>(&config)) fail(*error);
    client_ = std::get<github::GitHubAppClient>(config);
    const github::Secret secret = refresh_github_connection(store, grant.account_id);
    const auto* user = std::get_if<github::GitHubUserSecret>(&secret);
    if (user == nullptr) fail(kNotLocalGitHub);
    user_token_ = user->access_token;
  }

  github::GitHubPullRequestDetails pull(uint64_t number) const {
    if (broker_)
      return broker_answer(github::broker_pull(*broker_, repository_.official->token, number));
    return github_read([&] {
      return github::read_pull_details(*client_, user_token_, repository_.installation,
                                       repository_.repository, number);
    });
  }

  github::GitHubPullFilesPage files(uint64_t number, const github::GitHubPrRevision& revision,
                                    uint32_t page) const {
    if (broker_)
      return broker_answer(
          github::broker_files(*broker_, repository_.official->token, number, revision, page));
    return github_read([&] {
      return github::read_pull_files(*client_, user_token_, repository_.installation,
                                     repository_.repository, number, revision, page);
    });
  }

 private:
  ScopedRepository repository_;
  std::optional<github::BrokerClient> broker_;
  std::optional<github::GitHubAppClient> client_;
  std::string user_token_;
};

}  // namespace

std::string read_event_pull_request(CatalogStore& store, std::string_view bot,
                                    uint64_t repository_id, uint64_t number,
                                    std::string_view head_sha, std::optional<uint32_t> page) {
  const std::optional<std::string> owner = verify_bot_identity(store, bot, false);
  if (!owner) fail(kNotGranted);
  const RepositoryGrant grant = resolve_granted_repository_id(store, *owner, repository_id);
  if (!grant.repository || grant.repository->repository != repository_id) fail(kNotGranted);
  const GrantedPulls pulls(store, grant);
  const github::GitHubPullRequestDetails pull = pulls.pull(number);
  if (pull.repository.id != repository_id ||
      pull.repository.installation_id != grant.repository->installation ||
      pull.revision.head_sha != head_sha || pull.state != "open") {
    fail(kEventPullChanged);
  }
  const std::string answer =
      page ? compact(pulls.files(number, pull.revision, *page)) : compact(pull);
  if (verify_bot_identity(store, bot, false) != owner ||
      resolve_granted_repository_id(store, *owner, repository_id) != grant) {
    fail(kNotGranted);
  }
  return answer;
}

std::string read_pull_request_for_bot(CatalogStore& store, std::string_view bot,
                                      const std::optional<std::string>& repository, uint64_t number,
                                      std::optional<uint32_t> page) {
  const RepositoryGrant grant = check_repository_write_grant(store, bot, repository, false);
  const GrantedPulls pulls(store, grant);
  const github::GitHubPullRequestDetails pull = pulls.pull(number);
  if (pull.repository.id != grant.repository->repository ||
      pull.repository.installation_id != grant.repository->installation) {
    fail(kConnectionChanged);
  }
  std::string answer;
  try {
    answer = page ? core::json::to_string(pulls.files(number, pull.revision, *page))
                  : core::json::to_string(pull);
  } catch (const core::json::Error&) {
    fail(kPullNotRead);
  }
  const RepositoryGrant again = check_repository_write_grant(store, bot, repository, false);
  if (again.account_id != grant.account_id || again.repository != grant.repository)
    fail(kConnectionChanged);
  return answer;
}

PreparedGitHubReview prepare_github_review(CatalogStore& store, std::string_view bot,
                                           const std::optional<std::string>& reference,
                                           uint64_t number,
                                           const github::GitHubPrRevision& revision,
                                           const github::GitHubReviewDraft& draft) {
  try {
    github::validate_review_draft(revision, draft);
  } catch (const std::runtime_error& error) {
    fail(core::error_message(error));
  }
  const RepositoryGrant grant = check_repository_write_grant(store, bot, reference, true);
  const ScopedRepository& repository = *grant.repository;
  const github::BrokerClient broker = check_scope_origin(*repository.official);
  const github::GitHubPullRequestDetails pull =
      broker_answer(github::broker_pull(broker, repository.official->token, number));
  if (pull.repository.id != repository.repository ||
      pull.repository.installation_id != repository.installation || pull.number != number ||
      pull.state != "open" || pull.revision != revision) {
    fail(kReviewTargetChanged);
  }
  const RepositoryGrant again = check_repository_write_grant(store, bot, reference, true);
  if (again.repository->official->generation != repository.official->generation)
    fail(kReviewTargetChanged);
  return {pull.repository.full_name, repository.official->generation,
          github::Review{number, revision, draft}};
}

github::GitHubPublishedReview publish_prepared_review(CatalogStore& store, std::string_view bot,
                                                      const PreparedGitHubReview& review) {
  const std::optional<std::string> owner = verify_bot_identity(store, bot, false);
  if (!owner) fail(kNotGranted);
  const std::optional<RepositoryGrant> grant =
      find_review_grant(store, *owner, review.repository, review.generation);
  if (!grant || !grant->repository || !grant->repository->official) fail(kReviewGrantChanged);
  const OfficialScope& scope = *grant->repository->official;
  const github::BrokerClient broker = check_scope_origin(scope);
  return broker_answer(github::broker_request_review(broker, scope.token, review.review));
}

}  // namespace vesk::desktop::bots
