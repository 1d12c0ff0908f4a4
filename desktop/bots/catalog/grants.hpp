// The JSON form of the OAuth grant of a Linear or Sentry account (the tokens and registered client
// ID that the hosted MCP sign-in obtained), as kept inside the catalog accounts file as the `grant`
// of an "officialmcp" secret, its token texts sealed there by the catalog store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/json.hpp"
#include "desktop/bots/catalog/oauth_types.hpp"
#include "github/stored_credentials.hpp"

namespace vesk::desktop::bots {

VESK_JSON_UNIT_ENUM(CatalogApp, .module("vesk_ide_lib::bots::bot_catalog")
                                    .rename(core::json::Rename::Lower)
                                    .variants(VESK_UNIT(Linear), VESK_UNIT(Sentry)))

// clang-format off
VESK_JSON_RECORD(OAuthGrant, .module("vesk_ide_lib::bots::bot_catalog").rename(core::json::Rename::Snake)
    .fields(VESK_FIELD(app), VESK_FIELD(access_token), VESK_FIELD(expires_at),
            VESK_FIELD(client_id), VESK_FIELD(refresh_token)))
// clang-format on

// The grant an "officialmcp" secret carries. Throws github::SecretReadError when it does not read.
OAuthGrant grant_of(const github::OfficialMcpSecret& secret);
// The "officialmcp" secret that carries `grant`.
github::Secret mcp_secret(const OAuthGrant& grant);

// Whether the grant must be refreshed before use at `now` (whole Unix seconds): it has an expiry
// and now + 30 reaches it.
bool grant_needs_refresh(const OAuthGrant& grant, int64_t now);

// The label of a new account of that service: "Linear account" or "Sentry account".
const char* grant_account_label(CatalogApp app);

}  // namespace vesk::desktop::bots
