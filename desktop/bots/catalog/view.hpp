// What the catalog's stored state looks like to its users, read without changing the file: the
// view the `bots_catalog` command answers, the check that a bot still exists and has a
// connections identity, a bot's connector list for its tools, the grant lookups of the trigger
// runtime, and the check that the configured broker service is the one an account was made with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/json.hpp"
#include "desktop/bots/catalog/catalog.hpp"
#include "desktop/bots/catalog/records.hpp"
#include "github/broker_client.hpp"

namespace vesk::desktop::bots {

class BotConnections;

inline constexpr const char* kBotNoLongerAvailable = "This bot is no longer available.";
inline constexpr const char* kBotIdentityUnverified = "The bot's identity could not be verified.";
inline constexpr const char* kBrokerServiceChanged =
    "The configured GitHub service changed. Disconnect GitHub and reconnect.";

// The bot's connections identity (its folder's `.connections-owner` marker, made when missing
// with `create`), or none when it has none. Throws CatalogError with the two sentences above.
std::optional<std::string> verify_bot_identity(const CatalogStore& store, std::string_view bot,
                                               bool create);

// The accounts as the owner sees them (none: the Settings view, with the bots using each account);
// no prompt, no repositories, not revoked. Throws CatalogError (the settings sentence).
CatalogView build_catalog_view(const CatalogStore& store, const std::optional<std::string>& owner);

// The text key of a granted repository: "<installation>:<repository>" in decimal.
std::string repository_key(uint64_t installation, uint64_t repository);
inline std::string repository_key(const github::GitHubRepository& repository) {
  return repository_key(repository.installation_id, repository.id);
}

// One granted connection as the bot's tools list it.
struct BotConnectorRecord {
  CatalogProvider provider = CatalogProvider::Github;
  std::optional<std::string> server;  // the built-in MCP server; none for GitHub
  std::optional<std::string> repository;
  std::vector<CatalogGrantView> repositories;
  bool comment_reviews = false;
  std::vector<std::vector<std::string>> operations;  // [name, description] pairs
  bool read_only = true;
};
// clang-format off
VESK_JSON_RECORD(BotConnectorRecord, .module("vesk_ide_lib::bots::bot_catalog")
    .fields(VESK_FIELD(provider), VESK_FIELD(server), VESK_FIELD(repository), VESK_FIELD(repositories),
            VESK_FIELD(comment_reviews), VESK_FIELD(operations), VESK_FIELD(read_only)))
// clang-format on

struct BotConnectorList {
  std::vector<BotConnectorRecord> connections;
};
// clang-format off
VESK_JSON_RECORD(BotConnectorList, .module("vesk_ide_lib::bots::bot_catalog")
    .fields(VESK_FIELD(connections)))
// clang-format on

// The read operations offered for a provider: (name, description) pairs.
std::vector<std::pair<std::string, std::string>> connector_operations(CatalogProvider provider);

// The answer of the bot tool that lists the bot's connectors: compact JSON {"connections": [...]}
// of the accounts assigned to it. Throws CatalogError.
std::string list_bot_connectors(const CatalogStore& store, std::string_view bot);

// The first assignment, in file order, of the owner to an account of the provider (of exactly
// that (installation, repository) pair when given).
std::optional<Assignment> find_granted_assignment(
    const Saved& saved, std::string_view owner, CatalogProvider provider,
    std::optional<std::pair<uint64_t, uint64_t>> repository);

// The broker client for a stored origin, when the configured broker is still that one. Throws
// CatalogError (the broker's address error, or kBrokerServiceChanged).
github::BrokerClient check_broker_origin(std::string_view origin);
github::BrokerClient check_scope_origin(const OfficialScope& scope);

// A failed broker call: the sentence of its kind, and the kind, which tells whether the broker
// may still have done what it was asked (Unavailable) or certainly did not.
class BrokerCallError : public CatalogError {
 public:
  explicit BrokerCallError(github::BrokerErrorKind kind)
      : CatalogError(github::broker_error_text(kind)), kind_(kind) {}
  github::BrokerErrorKind kind() const { return kind_; }

 private:
  github::BrokerErrorKind kind_;
};

// The broker's answer, or BrokerCallError with the sentence of its failure kind.
template <class T>
T broker_answer(github::BrokerResult<T> result) {
  if (const auto* kind = std::get_if<github::BrokerErrorKind>(&result)) {
    throw BrokerCallError(*kind);
  }
  return std::get<T>(std::move(result));
}

// Announces `bot-connections-changed` for the bot of every stored connection that follows GitHub
// events through a grant, in stored order. Never fails.
void notify_catalog_connections(BotConnections& connections);

}  // namespace vesk::desktop::bots
