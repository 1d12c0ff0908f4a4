#include "github/installation_credential.hpp"


#include "core/fs/unix_secs.hpp"
#include "core/text/rfc3339.hpp"
#include "github/answer_checks.hpp"

namespace vesk::github {

namespace {

constexpr int64_t kLongestLifetime = 3'720;

}  // namespace

std::string minting_request_body(uint64_t repository_id) {
  return "{\"repository_ids\":[" + std::to_string(repository_id) +
         "],\"permissions\":{\"contents\":\"read\",\"pull_requests\":\"write\"}}";
}

MintedInstallationToken mint_installation_token(const GitHubAppClient& client, RequestBudget& budget,
                                                std::string_view app_jwt, uint64_t installation_id,
                                                uint64_t repository_id) {
  if (!is_github_id(installation_id) || !is_github_id(repository_id)) throw GitHubApiError::repository_unavailable();
  const auto response =
      detail::send_rest(client, budget, app_jwt, "/app/installations/" + std::to_string(installation_id) + "/access_tokens",
                        minting_request_body(repository_id));
  return map_github_response_error<MintedInstallationToken>(client, response);
}

InstallationRepo check_publication_scope(const InstallationClient& installation, RequestBudget& budget) {
  const auto list = github_get_as_installation<InstallationRepoList>(installation.client, budget, installation.token,
                                                                     "/installation/repositories?per_page=2&page=1");
  if (list.total_count != 1 || list.repositories.size() != 1 ||
      list.repositories[0].id != installation.repository_id ||
      !is_repository_full_name(list.repositories[0].full_name)) {
    throw GitHubApiError::message(kScopedCredentialRequired);
  }
  return list.repositories[0];
}

InstallationClient mint_publication_credential(const GitHubAppClient& client, const GitHubAppKey& key,
                                               uint64_t installation_id, uint64_t repository_id, int64_t now) {
  if (!is_github_id(installation_id) || !is_github_id(repository_id)) throw GitHubApiError::repository_unavailable();
  RequestBudget budget = new_request_budget();
  std::string jwt;
  try {
    jwt = sign_github_app_jwt(key, now);
  } catch (const AppKeyError& e) {
    throw GitHubApiError::message(e.what());
  }
  auto minted = mint_installation_token(client, budget, jwt, installation_id, repository_id);
  const auto expires = core::text::rfc3339_unix_seconds(
      minted.expires_at, core::text::DateTimeSeparator::LetterOrSpace);
  if (!expires) throw GitHubApiError::message(kUnexpectedResponse);
  if (!(now < *expires && *expires - now <= kLongestLifetime) || !check_minted_permissions(minted.permissions)) {
    throw GitHubApiError::message(kScopedCredentialRequired);
  }
  InstallationClient installation{client, std::move(minted.token), repository_id};
  check_publication_scope(installation, budget);
  return installation;
}

InstallationClient mint_publication_credential(const GitHubAppClient& client, const GitHubAppKey& key,
                                               uint64_t installation_id, uint64_t repository_id) {
  return mint_publication_credential(client, key, installation_id, repository_id,
                                     core::fs::unix_seconds_now());
}

}  // namespace vesk::github
