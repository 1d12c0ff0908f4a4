#include "desktop/bots/catalog/credentials.hpp"

#include <mutex>

#include "desktop/bots/catalog/grants.hpp"
#include "desktop/bots/catalog/mcp_sign_in.hpp"
#include "desktop/bots/catalog/providers.hpp"
#include "desktop/bots/catalog/view.hpp"
#include "github/api_error.hpp"
#include "github/user_tokens.hpp"

namespace vesk::desktop::bots {
namespace {

[[noreturn]] void fail(const std::string& sentence) {
  throw CatalogError(sentence);
}

// The renewed secret, or none when the stored one is still good.
std::optional<github::Secret> renewed_github_token(CatalogStore& store,
                                                   const github::GitHubUserSecret& secret,
                                                   int64_t now) {
  try {
    if (github::github_credential_renewal(secret, now) == github::Renewal::UseAsItIs)
      return std::nullopt;
  } catch (const std::runtime_error&) {
    fail(kRefreshExpired);  // no refresh token, or it has expired itself
  }
  const auto config = github_connector_config(store);
  if (const auto* error = std::get_if<std::string>(&config)) fail(*error);
  // The refresh sends the client ID as checked, without the white space around it.
  std::string_view client_id;
  try {
    client_id = github::check_client_id(secret.client_id);
  } catch (const std::exception&) {
    fail(kRefreshTemporary);
  }
  try {
    github::check_refresh_token(*secret.refresh_token);
  } catch (const std::exception&) {
    fail(kRefreshExpired);
  }
  github::UserTokenGrant answer;
  try {
    answer = github::refresh_user_token(std::get<github::GitHubAppClient>(config), client_id,
                                        *secret.refresh_token);
  } catch (const std::exception& error) {
    fail(std::string_view(error.what()) == github::kRefreshFailed ? kRefreshExpired
                                                                  : kRefreshTemporary);
  }
  return github_secret_from_token(secret.client_id, answer);
}

std::optional<github::Secret> renewed_mcp_grant(const github::OfficialMcpSecret& secret,
                                                int64_t now) {
  const OAuthGrant& grant = secret.grant;
  if (!grant_needs_refresh(grant, now)) return std::nullopt;
  try {
    return mcp_secret(
        catalog_mcp_oauth::refresh_mcp_oauth_grant(mcp_provider_endpoints(grant.app), grant));
  } catch (const catalog_mcp_oauth::SignInFailure& failure) {
    fail(catalog_mcp_oauth::refresh_needs_reconnect(failure.what()) ? kRefreshExpired
                                                                    : kRefreshTemporary);
  } catch (const std::exception&) {
    fail(kRefreshTemporary);
  }
}

// The receipt's `ok`, false for any failure.
bool confirmed(const github::BrokerResult<github::Receipt>& result) {
  const auto* receipt = std::get_if<github::Receipt>(&result);
  return receipt != nullptr && receipt->ok;
}

}  // namespace

github::Secret refresh_github_connection(CatalogStore& store, std::string_view account_id,
                                         int64_t now) {
  std::lock_guard lock(store.credential_lock);
  const Account account = get_catalog_account(store, account_id);
  std::optional<github::Secret> renewed;
  if (const auto* mcp = std::get_if<github::OfficialMcpSecret>(&account.secret)) {
    renewed = renewed_mcp_grant(*mcp, now);
  } else if (const auto* user = std::get_if<github::GitHubUserSecret>(&account.secret)) {
    renewed = renewed_github_token(store, *user, now);
  }
  if (!renewed) return account.secret;  // broker tokens are never renewed here
  replace_account_secret(store, account.id, account.version, *renewed);
  return *renewed;
}

void store_connected_account(CatalogStore& store, std::string label, CatalogProvider provider,
                             github::Secret secret) {
  try {
    add_catalog_account(store, std::move(label), provider, secret);
  } catch (...) {
    if (std::holds_alternative<github::GitHubOfficialSecret>(secret))
      disconnect_account_remotely(secret);
    throw;
  }
}

void revoke_official_scope(const OfficialScope& scope) {
  try {
    github::broker_revoke(check_scope_origin(scope), scope.token);
  } catch (const std::exception&) {
  }
}

bool revoke_bot_assignments(CatalogStore& store, const std::optional<std::string>& owner,
                            std::string_view account_id,
                            std::optional<std::pair<uint64_t, uint64_t>> repository) {
  if (!owner) return false;
  const std::vector<OfficialScope> scopes =
      remove_assignments(store, *owner, account_id, repository);
  bool revoked = false;
  for (const OfficialScope& scope : scopes) {
    try {
      revoked = confirmed(github::broker_revoke(check_scope_origin(scope), scope.token)) || revoked;
    } catch (const std::exception&) {
    }
  }
  return revoked;
}

bool disconnect_account_remotely(const github::Secret& secret) {
  try {
    if (const auto* mcp = std::get_if<github::OfficialMcpSecret>(&secret)) {
      return catalog_mcp_oauth::revoke_mcp_grant(mcp_provider_endpoints(mcp->grant.app),
                                                 mcp->grant);
    }
    if (const auto* official = std::get_if<github::GitHubOfficialSecret>(&secret)) {
      return confirmed(
          github::broker_disconnect(check_broker_origin(official->origin), official->token));
    }
  } catch (const std::exception&) {
  }
  return false;
}

}  // namespace vesk::desktop::bots
