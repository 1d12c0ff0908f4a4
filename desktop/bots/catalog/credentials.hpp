// The catalog operations that reach the services behind an account's credential: renewing a
// GitHub user token or an MCP grant shortly before it expires (under the store's credential
// lock, at most once per call), storing a newly signed-in account, and revoking broker grants and
// removed accounts at their services. Every call blocks on the network: run it on the blocking
// pool. Failures are CatalogError with one sentence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/fs/unix_secs.hpp"
#include "desktop/bots/catalog/catalog.hpp"
#include "desktop/bots/catalog/records.hpp"
#include "desktop/bots/catalog/view.hpp"
#include "github/broker_client.hpp"
#include "github/stored_credentials.hpp"

namespace vesk::desktop::bots {

inline constexpr const char* kRefreshExpired = github::kConnectionExpired;
inline constexpr const char* kRefreshTemporary =
    "The connection could not be refreshed right now. Try again in a moment.";

// The account's secret, renewed and written back first when it expires within 30 seconds of
// `now` (whole Unix seconds).
github::Secret refresh_github_connection(CatalogStore& store, std::string_view account_id,
                                         int64_t now = core::fs::unix_seconds_now());

// Adds the account; when it cannot be stored, a broker account is disconnected at the broker
// again before the failure is thrown, so that the broker keeps nothing the catalog does not know.
void store_connected_account(CatalogStore& store, std::string label, CatalogProvider provider,
                             github::Secret secret);

// Best effort: asks the broker to revoke the grant when its origin is still the configured one.
void revoke_official_scope(const OfficialScope& scope);

// Removes the owner's assignments of the account (only the one repository when given) and then
// revokes their broker grants one after the other; true when at least one was confirmed. Without
// an owner nothing is removed and the answer is false.
bool revoke_bot_assignments(CatalogStore& store, const std::optional<std::string>& owner,
                            std::string_view account_id,
                            std::optional<std::pair<uint64_t, uint64_t>> repository);

// Revokes a removed account at its service; true only when the service confirmed it. Never throws.
bool disconnect_account_remotely(const github::Secret& secret);

}  // namespace vesk::desktop::bots
