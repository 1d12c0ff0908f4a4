#include "desktop/bots/catalog/view.hpp"

#include <algorithm>
#include <exception>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/error/whole_text.hpp"
#include "desktop/bots/catalog/providers.hpp"
#include "desktop/bots/connections/connections.hpp"
#include "desktop/bots/registry/folder.hpp"

namespace vesk::desktop::bots {
namespace {

CatalogGrantView grant_view(const ScopedRepository& repository) {
  return {repository_key(repository.installation, repository.repository), repository.label,
          repository.can_comment && repository.official.has_value()};
}

bool is_official(const github::Secret& secret) {
  return std::holds_alternative<github::GitHubOfficialSecret>(secret);
}

bool broker_ready() {
  try {
    return github::broker_base_url().has_value();
  } catch (const std::exception&) {
    return false;
  }
}

// (identity, name) of every bot that has an identity, in list order.
std::vector<std::pair<std::string, std::string>> bot_identities(const CatalogStore& store) {
  std::vector<BotSummary> bots;
  try {
    bots = list_bots(store.bots_root);
  } catch (const std::exception&) {
    return {};
  }
  std::vector<std::pair<std::string, std::string>> found;
  for (const BotSummary& bot : bots) {
    try {
      if (auto identity = verify_bot_identity(store, bot.id, false))
        found.emplace_back(*identity, bot.name);
    } catch (const CatalogError&) {
    }
  }
  return found;
}

}  // namespace

std::optional<std::string> verify_bot_identity(const CatalogStore& store, std::string_view bot,
                                               bool create) {
  std::filesystem::path folder;
  try {
    folder = existing_bot_folder(store.bots_root, bot);
  } catch (const std::exception&) {
    throw CatalogError(kBotNoLongerAvailable);
  }
  try {
    if (create) return claim_connections_owner(folder);
    return read_connections_owner(folder);
  } catch (const std::exception&) {
    throw CatalogError(kBotIdentityUnverified);
  }
}

std::string repository_key(uint64_t installation, uint64_t repository) {
  return std::to_string(installation) + ":" + std::to_string(repository);
}

CatalogView build_catalog_view(const CatalogStore& store, const std::optional<std::string>& owner) {
  const Saved saved = read_connector_settings(store);
  std::vector<std::pair<std::string, std::string>> users;
  if (!owner && !saved.assignments.empty()) users = bot_identities(store);

  // Each account's assignments in the file's order, and which owners use which account.
  std::unordered_map<std::string_view, std::vector<const Assignment*>> assigned_to;
  std::set<std::pair<std::string_view, std::string_view>> uses;
  for (const Assignment& assignment : saved.assignments) {
    assigned_to[assignment.account_id].push_back(&assignment);
    uses.emplace(assignment.owner, assignment.account_id);
  }

  CatalogView view;
  for (const Account& account : saved.accounts) {
    CatalogAccountView shown{account.id,
                             account.provider,
                             account.label,
                             false,
                             is_official(account.secret),
                             std::nullopt,
                             {},
                             {}};
    if (const auto held = assigned_to.find(account.id); owner && held != assigned_to.end()) {
      for (const Assignment* assignment : held->second) {
        if (assignment->owner != *owner) continue;
        shown.assigned = true;
        if (assignment->repository) shown.grants.push_back(grant_view(*assignment->repository));
      }
    }
    std::sort(shown.grants.begin(), shown.grants.end(),
              [](const CatalogGrantView& a, const CatalogGrantView& b) {
                return std::tie(a.label, a.id) < std::tie(b.label, b.id);
              });
    if (!shown.grants.empty()) shown.repository = shown.grants.front().label;
    std::unordered_set<std::string_view> named;
    for (const auto& [identity, name] : users) {
      if (uses.contains({identity, account.id}) && named.insert(name).second) {
        shown.used_by.push_back(name);
      }
    }
    view.accounts.push_back(std::move(shown));
  }
  view.official_github_ready = broker_ready();
  for (const auto& [provider, app] : {std::pair{CatalogProvider::Linear, CatalogApp::Linear},
                                      std::pair{CatalogProvider::Sentry, CatalogApp::Sentry}}) {
    view.sign_in_endpoints.push_back(
        {provider, mcp_provider_endpoints(app).authorization_endpoint});
  }
  return view;
}

std::vector<std::pair<std::string, std::string>> connector_operations(CatalogProvider provider) {
  switch (provider) {
    case CatalogProvider::Github:
      return {{"summarize_repository",
               "Read open pull requests, checks and recent CI runs. Empty arguments."}};
    case CatalogProvider::Linear:
      return {{"list_issues", "Find issues. Optional query, team and limit."},
              {"get_issue", "Read an issue. Supply id."}};
    case CatalogProvider::Sentry:
      return {{"find_organizations", "List accessible organizations. Empty arguments."},
              {"search_issues", "Search issues. Supply organizationSlug and query."},
              {"get_issue_details", "Read an issue. Supply organizationSlug and issueId."}};
  }
  return {};
}

std::string list_bot_connectors(const CatalogStore& store, std::string_view bot) {
  const std::optional<std::string> identity = verify_bot_identity(store, bot, false);
  const CatalogView view = build_catalog_view(store, identity);
  BotConnectorList list;
  for (const CatalogAccountView& account : view.accounts) {
    if (!account.assigned) continue;
    BotConnectorRecord record;
    record.provider = account.provider;
    if (account.provider == CatalogProvider::Linear) record.server = "linear";
    if (account.provider == CatalogProvider::Sentry) record.server = "sentry";
    record.repository = account.repository;
    record.repositories = account.grants;
    record.comment_reviews = std::any_of(account.grants.begin(), account.grants.end(),
                                         [](const CatalogGrantView& g) { return g.can_comment; });
    for (auto& [name, description] : connector_operations(account.provider)) {
      record.operations.push_back({std::move(name), std::move(description)});
    }
    list.connections.push_back(std::move(record));
  }
  return core::json::to_string(list);
}

std::optional<Assignment> find_granted_assignment(
    const Saved& saved, std::string_view owner, CatalogProvider provider,
    std::optional<std::pair<uint64_t, uint64_t>> repository) {
  for (const Assignment& assignment : saved.assignments) {
    if (assignment.owner != owner) continue;
    if (repository &&
        !(assignment.repository && assignment.repository->installation == repository->first &&
          assignment.repository->repository == repository->second)) {
      continue;
    }
    const bool of_provider = std::any_of(
        saved.accounts.begin(), saved.accounts.end(),
        [&](const Account& a) { return a.id == assignment.account_id && a.provider == provider; });
    if (of_provider) return assignment;
  }
  return std::nullopt;
}

github::BrokerClient check_broker_origin(std::string_view origin) {
  std::optional<github::BrokerClient> client;
  try {
    client = github::broker_base_url();
  } catch (const std::exception& error) {
    throw CatalogError(core::error_message(error));
  }
  if (!client || client->origin_text() != origin) throw CatalogError(kBrokerServiceChanged);
  return *client;
}

github::BrokerClient check_scope_origin(const OfficialScope& scope) {
  return check_broker_origin(scope.origin);
}

void notify_catalog_connections(BotConnections& connections) {
  std::vector<Connection> stored;
  try {
    auto lock = connections.lock_file();
    stored = load_bot_connections(connections);
  } catch (const std::exception&) {
    return;
  }
  for (const Connection& connection : stored) {
    if (connection.github_grant) connections.announce(connection.bot);
  }
}

}  // namespace vesk::desktop::bots
