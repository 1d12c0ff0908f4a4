#include "desktop/bots/catalog/grants.hpp"

#include <limits>

namespace vesk::desktop::bots {

github::Secret mcp_secret(const OAuthGrant& grant) {
  return github::OfficialMcpSecret{grant};
}

bool grant_needs_refresh(const OAuthGrant& grant, int64_t now) {
  if (!grant.expires_at) return false;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const int64_t soon = now > kMax - 30 ? kMax : now + 30;
  return soon >= *grant.expires_at;
}

const char* grant_account_label(CatalogApp app) {
  return app == CatalogApp::Linear ? "Linear account" : "Sentry account";
}

}  // namespace vesk::desktop::bots
