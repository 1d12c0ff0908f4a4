// The catalog as the bot connections see it: the GitHub event grant a bot incarnation holds for
// a repository it was granted, and whether a stored event grant is still the current one (the
// same account, repository, name and webhook mark), so that replacing or removing the
// repository's assignment invalidates the connections that follow its events.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "desktop/bots/catalog/catalog.hpp"
#include "desktop/bots/connections/connections.hpp"
#include "desktop/bots/connections/git_event_grant.hpp"

namespace vesk::desktop::bots {

// The event grant of the owner's GitHub assignment of the repository `selector` names (a
// repository reference, "<installation>:<repository>"). Throws CatalogError as
// resolve_granted_repository does.
GitEventGrant check_connection_grant(const CatalogStore& store, std::string_view owner,
                                     std::string_view selector);

// Whether resolving the grant again for the bot's current identity gives an equal record.
// Never fails.
bool event_grant_is_current(const CatalogStore& store, std::string_view bot,
                            const GitEventGrant& grant);

// The link the bot connections are given to the catalog.
std::shared_ptr<const ConnectionCatalog> connection_catalog_of(
    std::shared_ptr<const CatalogStore> store);

}  // namespace vesk::desktop::bots
