// The OAuth grant of a Linear or Sentry account (the tokens and registered client ID that the
// hosted MCP sign-in obtained), kept inside the catalog accounts file as the `grant` of an
// "officialmcp" secret (github::OAuthGrant), its token texts sealed there by the catalog store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/json.hpp"
#include "desktop/bots/catalog/oauth_types.hpp"
#include "github/stored_credentials.hpp"

namespace vesk::desktop::bots {

// The "officialmcp" secret that carries `grant`.
github::Secret mcp_secret(const OAuthGrant& grant);

// Whether the grant must be refreshed before use at `now` (whole Unix seconds): it has an expiry
// and now + 30 reaches it.
bool grant_needs_refresh(const OAuthGrant& grant, int64_t now);

// The label of a new account of that service: "Linear account" or "Sentry account".
const char* grant_account_label(CatalogApp app);

}  // namespace vesk::desktop::bots
