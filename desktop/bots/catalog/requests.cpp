#include "desktop/bots/catalog/requests.hpp"

#include <exception>
#include <mutex>
#include <type_traits>
#include <variant>

#include "core/error/whole_text.hpp"
#include "desktop/bots/catalog/view.hpp"
#include "github/api_error.hpp"
#include "github/broker_client.hpp"
#include "github/installed_repositories.hpp"

namespace vesk::desktop::bots {
namespace {

namespace request = catalog_request;
using RepositoryPair = std::pair<uint64_t, uint64_t>;

CatalogFlows& flows_of(CatalogStore& store) {
  std::lock_guard lock(store.flows_lock);
  if (!store.flows) throw CatalogError(kGitHubRequestUnfinished);
  return *store.flows;
}

bool is_account_action(const CatalogRequest& r) {
  return std::holds_alternative<request::Start>(r) ||
         std::holds_alternative<request::FinishGitHub>(r) ||
         std::holds_alternative<request::Poll>(r) || std::holds_alternative<request::Cancel>(r) ||
         std::holds_alternative<request::Disconnect>(r);
}

bool is_bot_action(const CatalogRequest& r) {
  return std::holds_alternative<request::Assign>(r) ||
         std::holds_alternative<request::RevokeRepository>(r) ||
         std::holds_alternative<request::Revoke>(r);
}

RepositoryPair parse_pair(std::string_view text) {
  try {
    const github::RepositoryReference reference = github::parse_repository_reference(text);
    return {reference.installation_id, reference.repository_id};
  } catch (const github::RepositoryReferenceError& error) {
    throw CatalogError(core::error_message(error));
  }
}

github::GitHubAppClient app_client(CatalogStore& store) {
  auto config = github_connector_config(store);
  if (auto* error = std::get_if<std::string>(&config)) throw CatalogError(*error);
  return std::get<github::GitHubAppClient>(std::move(config));
}

// Runs a GitHub App read; its failure's sentence passes through.
template <class Read>
auto github_read(Read read) {
  try {
    return read();
  } catch (const github::GitHubApiError& error) {
    throw CatalogError(core::error_message(error));
  } catch (const CatalogError&) {
    throw;
  } catch (const std::exception&) {
    throw CatalogError(kGitHubRequestUnfinished);
  }
}

// Revokes a broker grant that is no longer stored; its outcome changes nothing here.
void revoke_quietly(CatalogStore& store, const OfficialScope& scope) {
  try {
    flows_of(store).revoke_official_scope(scope);
  } catch (const std::exception&) {
  }
}

CatalogView list(CatalogStore& store, const std::optional<std::string>& bot,
                 const std::optional<std::string>& identity) {
  CatalogView view = build_catalog_view(store, identity);
  if (!bot) {
    std::shared_ptr<CatalogFlows> flows;
    {
      std::lock_guard lock(store.flows_lock);
      flows = store.flows;
    }
    if (flows) view.prompt = flows->settings_prompt(store);
  }
  return view;
}

CatalogView repositories(CatalogStore& store, const std::optional<std::string>& identity,
                         const request::Repositories& r) {
  const github::Secret secret = flows_of(store).refresh_github_connection(store, r.account_id);
  std::vector<github::GitHubRepository> found;
  if (const auto* official = std::get_if<github::GitHubOfficialSecret>(&secret)) {
    const github::BrokerClient client = check_broker_origin(official->origin);
    found = broker_answer(github::broker_repositories(client, official->token));
  } else if (std::holds_alternative<github::OfficialMcpSecret>(secret)) {
    throw CatalogError(kNotGitHub);
  } else {
    const github::GitHubAppClient client = app_client(store);
    const auto& user = std::get<github::GitHubUserSecret>(secret);
    found =
        github_read([&] { return github::list_installed_repositories(client, user.access_token); });
  }
  CatalogView view = build_catalog_view(store, identity);
  for (const github::GitHubRepository& repository : found) {
    view.repositories.push_back({repository_key(repository), repository.full_name});
  }
  return view;
}

// The repository grant confirmed by the broker or by GitHub for the pair.
ScopedRepository confirm_repository(CatalogStore& store, const std::string& account_id,
                                    RepositoryPair pair, bool can_comment) {
  const github::Secret secret = flows_of(store).refresh_github_connection(store, account_id);
  github::GitHubRepository confirmed;
  std::optional<OfficialScope> official;
  if (const auto* broker = std::get_if<github::GitHubOfficialSecret>(&secret)) {
    const github::BrokerClient client = check_broker_origin(broker->origin);
    const github::ScopedGrant grant = broker_answer(
        github::broker_grant(client, broker->token, github::GrantRequest{pair.first, pair.second}));
    if (grant.repository.installation_id != pair.first || grant.repository.id != pair.second ||
        !github::is_broker_grant_id(grant.token)) {
      throw CatalogError(kBrokerUnavailable);
    }
    confirmed = grant.repository;
    official = OfficialScope{broker->origin, new_catalog_id(), grant.token};
  } else if (std::holds_alternative<github::OfficialMcpSecret>(secret)) {
    throw CatalogError(kConnectionChanged);
  } else {
    const github::GitHubAppClient client = app_client(store);
    const auto& user = std::get<github::GitHubUserSecret>(secret);
    confirmed = github_read([&] {
      github::RequestBudget budget = github::new_request_budget();
      return github::resolve_installed_repository(client, budget, user.access_token, pair.first,
                                                  pair.second);
    });
  }
  if (confirmed.installation_id != pair.first || confirmed.id != pair.second)
    throw CatalogError(kConnectionChanged);
  const bool comments = can_comment && official.has_value();
  return {pair.first,          pair.second, confirmed.full_name,
          std::move(official), comments,    new_catalog_id()};
}

CatalogView assign(CatalogStore& store, const std::string& bot,
                   const std::optional<std::string>& identity, const request::Assign& r) {
  if (!identity) throw CatalogError(kConnectionChanged);
  const Account account = get_catalog_account(store, r.account_id);
  std::optional<ScopedRepository> repository;
  if (account.provider != CatalogProvider::Github) {
    if (r.repository_id) throw CatalogError(kOnlyGitHubRepositories);
  } else {
    if (!r.repository_id) throw CatalogError(kChooseBotRepository);
    repository = confirm_repository(store, account.id, parse_pair(*r.repository_id), r.can_comment);
  }
  const std::optional<OfficialScope> obtained = repository ? repository->official : std::nullopt;
  std::vector<OfficialScope> displaced;
  try {
    // The grant took network time: store it only for the bot identity it was asked for.
    if (verify_bot_identity(store, bot, false) != identity) throw CatalogError(kConnectionChanged);
    displaced = add_assignment(store, *identity, account.id, std::move(repository));
  } catch (...) {
    if (obtained) revoke_quietly(store, *obtained);
    throw;
  }
  for (const OfficialScope& scope : displaced) revoke_quietly(store, scope);
  return build_catalog_view(store, identity);
}

CatalogView disconnect(CatalogStore& store, const request::Disconnect& r) {
  std::optional<Account> removed;
  {
    std::lock_guard lock(store.credential_lock);
    removed = remove_catalog_account(store, r.account_id);
  }
  bool revoked = false;
  if (removed) {
    try {
      revoked = flows_of(store).disconnect_account_remotely(*removed);
    } catch (const std::exception&) {
    }
  }
  CatalogView view = build_catalog_view(store, std::nullopt);
  view.remote_revoked = revoked;
  return view;
}

}  // namespace

void set_catalog_flows(CatalogStore& store, std::shared_ptr<CatalogFlows> flows) {
  std::lock_guard lock(store.flows_lock);
  if (!store.flows) store.flows = std::move(flows);
}

bool request_changes_grants(const CatalogRequest& r) {
  return is_bot_action(r) || std::holds_alternative<request::Disconnect>(r);
}

CatalogView run_catalog_request(CatalogStore& store, const std::optional<std::string>& bot,
                                const CatalogRequest& r) {
  if ((bot && is_account_action(r)) || (!bot && is_bot_action(r)))
    throw CatalogError(kManageAccountsInSettings);
  const bool create = std::holds_alternative<request::Assign>(r);
  const std::optional<std::string> identity =
      bot ? verify_bot_identity(store, *bot, create) : std::nullopt;
  return std::visit(
      [&](const auto& action) -> CatalogView {
        using A = std::decay_t<decltype(action)>;
        if constexpr (std::is_same_v<A, request::List>) {
          return list(store, bot, identity);
        } else if constexpr (std::is_same_v<A, request::Repositories>) {
          return repositories(store, identity, action);
        } else if constexpr (std::is_same_v<A, request::Assign>) {
          return assign(store, *bot, identity, action);
        } else if constexpr (std::is_same_v<A, request::RevokeRepository>) {
          return flows_of(store).revoke_bot_assignments(store, identity, action.account_id,
                                                        parse_pair(action.repository_id));
        } else if constexpr (std::is_same_v<A, request::Revoke>) {
          return flows_of(store).revoke_bot_assignments(store, identity, action.account_id,
                                                        std::nullopt);
        } else if constexpr (std::is_same_v<A, request::Disconnect>) {
          return disconnect(store, action);
        } else {
          return flows_of(store).run_sign_in(store, r);
        }
      },
      static_cast<const CatalogRequest::variant&>(r));
}

}  // namespace vesk::desktop::bots
