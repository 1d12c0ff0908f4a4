// The catalog's requests, all through the front-end command `bots_catalog`: each call carries one
// CatalogRequest and answers a CatalogView. Accounts are connected and disconnected from Settings
// (no bot); a bot is granted or denied an account, for GitHub one repository at a time, from its
// page. The sign-ins and the credential renewal and revocation belong to the sign-in flows, which
// the request handler reaches through CatalogFlows.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "desktop/bots/catalog/catalog.hpp"
#include "desktop/bots/catalog/records.hpp"

namespace vesk::desktop::bots {

class BotConnections;

inline constexpr const char* kManageAccountsInSettings =
    "Manage accounts in Settings and grant access from a bot.";
inline constexpr const char* kOpenBotInVesk = "Open the bot in Vesk to manage its connections.";
inline constexpr const char* kNotGitHub = "This connection is not GitHub.";
inline constexpr const char* kOnlyGitHubRepositories = "Only GitHub accepts a repository here.";
inline constexpr const char* kChooseBotRepository =
    "Choose the GitHub repository this bot can access.";
inline constexpr const char* kGitHubRequestUnfinished = "The GitHub request could not finish.";
inline constexpr const char* kBrokerUnavailable =
    "The Vesk GitHub service is unavailable. Try again in a moment.";

// What the requests ask of the sign-in flows and credential operations. Failures are
// CatalogError (or another std::exception) carrying the sentence to show.
class CatalogFlows {
 public:
  virtual ~CatalogFlows() = default;
  // Start, FinishGitHub, Poll and Cancel, from Settings: the view to answer.
  virtual CatalogView run_sign_in(CatalogStore& store, const CatalogRequest& request) = 0;
  // The prompt of the newest pending sign-in of Settings, expired sign-ins swept first.
  virtual std::optional<CatalogPrompt> settings_prompt(CatalogStore& store) = 0;
  // The account's secret with a current credential (renewed when due, under the credential lock).
  virtual github::Secret refresh_github_connection(CatalogStore& store,
                                                   std::string_view account_id) = 0;
  // Asks the broker to revoke one grant that is no longer stored (best effort).
  virtual void revoke_official_scope(const OfficialScope& scope) = 0;
  // Removes the owner's assignments of the account (of the one pair when given), revokes their
  // broker grants and answers the owner's view, `remoteRevoked` set.
  virtual CatalogView revoke_bot_assignments(
      CatalogStore& store, const std::optional<std::string>& owner, std::string_view account_id,
      std::optional<std::pair<uint64_t, uint64_t>> repository) = 0;
  // Revokes a removed account at its service; true when it was.
  virtual bool disconnect_account_remotely(const Account& account) = 0;
};

// The flows the store's requests use; the first one given stays.
void set_catalog_flows(CatalogStore& store, std::shared_ptr<CatalogFlows> flows);

// Carries out one request for the bot (none: Settings). Throws CatalogError (or the sentence of
// another failure).
CatalogView run_catalog_request(CatalogStore& store, const std::optional<std::string>& bot,
                                const CatalogRequest& request);

// Whether a successful request changed what the bots' GitHub event connections may use.
bool request_changes_grants(const CatalogRequest& request);

}  // namespace vesk::desktop::bots
