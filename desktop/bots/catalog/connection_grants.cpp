#include "desktop/bots/catalog/connection_grants.hpp"

#include <exception>

#include "desktop/bots/catalog/repository_grants.hpp"
#include "desktop/bots/catalog/view.hpp"

namespace vesk::desktop::bots {
namespace {

// The bot's current identity, none when it has none or cannot be read.
std::optional<std::string> current_identity(const CatalogStore& store, std::string_view bot) {
  try {
    return verify_bot_identity(store, bot, false);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

class CatalogOfConnections : public ConnectionCatalog {
 public:
  explicit CatalogOfConnections(std::shared_ptr<const CatalogStore> store)
      : store_(std::move(store)) {}

  bool bot_owner_matches(std::string_view bot, std::string_view owner) const override {
    return current_identity(*store_, bot) == owner;
  }
  std::optional<GitEventGrant> github_grant(std::string_view bot, std::string_view incarnation,
                                            std::string_view repository_id) const override {
    if (!bot_owner_matches(bot, incarnation)) return std::nullopt;
    try {
      return check_connection_grant(*store_, incarnation, repository_id);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  bool confirms_grant(std::string_view bot, std::string_view incarnation,
                      const GitEventGrant& grant) const override {
    return bot_owner_matches(bot, incarnation) && event_grant_is_current(*store_, bot, grant);
  }

 private:
  std::shared_ptr<const CatalogStore> store_;
};

}  // namespace

GitEventGrant check_connection_grant(const CatalogStore& store, std::string_view owner,
                                     std::string_view selector) {
  const RepositoryGrant grant = resolve_granted_repository(store, owner, std::string(selector));
  const ScopedRepository& repository = *grant.repository;
  return GitEventGrant{grant.account_id, std::string(selector), repository.webhook_generation,
                       repository.repository, repository.label};
}

bool event_grant_is_current(const CatalogStore& store, std::string_view bot,
                            const GitEventGrant& grant) {
  const std::optional<std::string> identity = current_identity(store, bot);
  if (!identity) return false;
  try {
    return check_connection_grant(store, *identity, grant.selector) == grant;
  } catch (const std::exception&) {
    return false;
  }
}

std::shared_ptr<const ConnectionCatalog> connection_catalog_of(
    std::shared_ptr<const CatalogStore> store) {
  return std::make_shared<CatalogOfConnections>(std::move(store));
}

}  // namespace vesk::desktop::bots
