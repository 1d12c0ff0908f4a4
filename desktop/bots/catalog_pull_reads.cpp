#include "desktop/bots/catalog_pull_reads.hpp"

#include "desktop/bots/catalog_credentials.hpp"
#include "desktop/bots/catalog_repository_grants.hpp"
#include "desktop/bots/catalog_view.hpp"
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
    fail(error.what());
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

}  // namespace

std::string read_event_pull_request(CatalogStore& store, std::string_view bot,
                                    uint64_t repository_id, uint64_t number,
                                    std::string_view head_sha, std::optional<uint32_t> page) {
  const std::optional<std::string> owner = verify_bot_identity(store, bot, false);
  if (!owner) fail(kNotGranted);
  const RepositoryGrant grant = resolve_granted_repository_id(store, *owner, repository_id);
  if (!grant.repository || grant.repository->repository != repository_id) fail(kNotGranted);
  const ScopedRepository& repository = *grant.repository;

  std::string answer;
  if (repository.official) {
    const github::BrokerClient broker = check_scope_origin(*repository.official);
    const github::GitHubPullRequestDetails pull =
        broker_answer(github::broker_pull(broker, repository.official->token, number));
    if (pull.repository.id != repository_id ||
        pull.repository.installation_id != repository.installation ||
        pull.revision.head_sha != head_sha || pull.state != "open") {
      fail(kEventPullChanged);
    }
    answer = page ? compact(broker_answer(github::broker_files(broker, repository.official->token,
                                                               number, pull.revision, *page)))
                  : compact(pull);
  } else {
    const auto config = github_connector_config(store);
    if (const auto* error = std::get_if<std::string>(&config)) fail(*error);
    const github::GitHubAppClient& client = std::get<github::GitHubAppClient>(config);
    const github::Secret secret = refresh_github_connection(store, grant.account_id);
    const auto* user = std::get_if<github::GitHubUserSecret>(&secret);
    if (user == nullptr) fail(kNotLocalGitHub);
    const github::GitHubPullRequestDetails pull = github_read([&] {
      return github::read_pull_details(client, user->access_token, repository.installation,
                                       repository_id, number);
    });
    if (pull.repository.id != repository_id ||
        pull.repository.installation_id != repository.installation ||
        pull.revision.head_sha != head_sha || pull.state != "open") {
      fail(kEventPullChanged);
    }
    answer = page ? compact(github_read([&] {
      return github::read_pull_files(client, user->access_token, repository.installation,
                                     repository_id, number, pull.revision, *page);
    }))
                  : compact(pull);
  }

  if (verify_bot_identity(store, bot, false) != owner ||
      resolve_granted_repository_id(store, *owner, repository_id) != grant) {
    fail(kNotGranted);
  }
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
    fail(error.what());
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
