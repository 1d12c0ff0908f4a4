#include "github/installation_credential.hpp"

#include <chrono>

#include "github/answer_checks.hpp"

namespace vesk::github {

namespace {

constexpr int64_t kLongestLifetime = 3'720;

// The digits of text[pos, pos+n) as a number, or -1.
int digits(std::string_view text, size_t pos, size_t n) {
  if (pos + n > text.size()) return -1;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    v = v * 10 + (text[i] - '0');
  }
  return v;
}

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

std::optional<int64_t> read_rfc3339_seconds(std::string_view t) {
  // YYYY-MM-DD(T|t| )HH:MM:SS[.fraction](Z|z|(+|-)HH:MM)
  const int year = digits(t, 0, 4), month = digits(t, 5, 2), day = digits(t, 8, 2);
  const int hour = digits(t, 11, 2), minute = digits(t, 14, 2), second = digits(t, 17, 2);
  if (year < 0 || month < 1 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 60 || t[4] != '-' || t[7] != '-' || (t[10] != 'T' && t[10] != 't' && t[10] != ' ') || t[13] != ':' ||
      t[16] != ':') {
    return std::nullopt;
  }
  const std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(unsigned(month)),
                                        std::chrono::day(unsigned(day))};
  if (!ymd.ok()) return std::nullopt;
  size_t pos = 19;
  if (pos < t.size() && t[pos] == '.') {
    ++pos;
    const size_t start = pos;
    while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') ++pos;
    if (pos == start) return std::nullopt;
  }
  int64_t offset = 0;
  if (pos < t.size() && (t[pos] == 'Z' || t[pos] == 'z')) {
    ++pos;
  } else if (pos < t.size() && (t[pos] == '+' || t[pos] == '-')) {
    const int oh = digits(t, pos + 1, 2), om = digits(t, pos + 4, 2);
    if (oh < 0 || oh > 23 || om < 0 || om > 59 || pos + 3 >= t.size() || t[pos + 3] != ':') return std::nullopt;
    offset = (t[pos] == '+' ? 1 : -1) * (oh * 3600 + om * 60);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != t.size()) return std::nullopt;
  const int64_t days = std::chrono::sys_days(ymd).time_since_epoch().count();
  return days * 86'400 + hour * 3'600 + minute * 60 + second - offset;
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
  const auto expires = read_rfc3339_seconds(minted.expires_at);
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
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return mint_publication_credential(client, key, installation_id, repository_id,
                                     std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

}  // namespace vesk::github
