// The records of the connector catalog: what `bot-catalog-accounts.json` holds (accounts with
// their credentials, and the assignments that give a bot an account or one repository of it), a
// bot's connector read, and the request and view of the `bots_catalog` command (the event grant
// kept inside a bot connection is git_event_grant.hpp's). Stored records skip keys they do not
// know; the request's struct variants and the connector read refuse them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json/json.hpp"
#include "desktop/bots/connections/git_event_grant.hpp"
#include "github/stored_credentials.hpp"

namespace vesk::desktop::bots {

// In this order; the order is also the provider's index in tables indexed by provider.
enum class CatalogProvider { Github, Linear, Sentry };
VESK_JSON_UNIT_ENUM(CatalogProvider,
                    .module("vesk_ide_lib::bots::bot_catalog")
                        .rename(core::json::Rename::Lower)
                        .variants(VESK_UNIT(Github), VESK_UNIT(Linear), VESK_UNIT(Sentry)))

// ----- the accounts file ------------------------------------------------------------------------

// One connected account. `version` changes with every replacement of its secret.
struct Account {
  std::string id;
  std::string label;
  CatalogProvider provider = CatalogProvider::Github;
  std::string version;
  github::Secret secret;
};
// clang-format off
VESK_JSON_RECORD(Account, .module("vesk_ide_lib::bots::bot_catalog")
    .fields(VESK_FIELD(id), VESK_FIELD(label), VESK_FIELD(provider), VESK_FIELD(version), VESK_FIELD(secret)))
// clang-format on

// The broker's grant of one repository; `generation` is a mark, `token` the bearer grant.
struct OfficialScope {
  std::string origin;
  std::string generation;
  std::string token;
  bool operator==(const OfficialScope&) const = default;
};
// clang-format off
VESK_JSON_RECORD(OfficialScope, .module("vesk_ide_lib::bots::bot_catalog")
    .fields(VESK_FIELD(origin), VESK_FIELD(generation), VESK_FIELD(token)))
// clang-format on

struct ScopedRepository {
  uint64_t installation = 0;
  uint64_t repository = 0;
  std::string label;  // owner/name
  std::optional<OfficialScope> official;
  bool can_comment = true;
  std::string webhook_generation;
  bool operator==(const ScopedRepository&) const = default;
};
// clang-format off
VESK_JSON_RECORD(ScopedRepository, .module("vesk_ide_lib::bots::bot_catalog").rename(core::json::Rename::Snake)
    .fields(VESK_FIELD(installation), VESK_FIELD(repository), VESK_FIELD(label),
            VESK_FIELD(official).skip_if_none(), VESK_FIELD(can_comment).defaulted(),
            VESK_FIELD(webhook_generation).defaulted()))
// clang-format on

// Gives the bot whose connections identity is `owner` the use of an account (for GitHub, of one
// repository of it).
struct Assignment {
  std::string owner;
  std::string account_id;
  std::optional<ScopedRepository> repository;
  bool operator==(const Assignment&) const = default;
};
// clang-format off
VESK_JSON_RECORD(Assignment, .module("vesk_ide_lib::bots::bot_catalog").rename(core::json::Rename::Snake)
    .fields(VESK_FIELD(owner), VESK_FIELD(account_id), VESK_FIELD(repository)))
// clang-format on

// The whole accounts file.
struct Saved {
  std::vector<Account> accounts;
  std::vector<Assignment> assignments;
};
// clang-format off
VESK_JSON_RECORD(Saved, .module("vesk_ide_lib::bots::bot_catalog")
    .fields(VESK_FIELD(accounts).defaulted(), VESK_FIELD(assignments).defaulted()))
// clang-format on

// ----- records kept or read elsewhere
// -------------------------------------------------------------

// The arguments of a bot's connector read.
struct CatalogRead {
  CatalogProvider provider = CatalogProvider::Github;
  std::string operation;
  core::json::Value arguments = core::json::Object{};
};
// clang-format off
VESK_JSON_RECORD(CatalogRead, .module("vesk_ide_lib::bots::bot_catalog").closed()
    .fields(VESK_FIELD(provider), VESK_FIELD(operation), VESK_FIELD(arguments).defaulted()))
// clang-format on

// ----- the view the front end gets --------------------------------------------------------------

struct CatalogGrantView {
  std::string id;  // "<installation>:<repository>"
  std::string label;
  bool can_comment = false;
  bool operator==(const CatalogGrantView&) const = default;
};
// clang-format off
VESK_JSON_RECORD(CatalogGrantView, .module("vesk_ide_lib::bots::bot_catalog")
    .fields(VESK_FIELD(id), VESK_FIELD(label), VESK_FIELD(can_comment)))
// clang-format on

struct CatalogAccountView {
  std::string id;
  CatalogProvider provider = CatalogProvider::Github;
  std::string label;
  bool assigned = false;
  bool official_github = false;
  std::optional<std::string> repository;
  std::vector<CatalogGrantView> grants;
  std::vector<std::string> used_by;
  bool operator==(const CatalogAccountView&) const = default;
};
// clang-format off
VESK_JSON_RECORD(CatalogAccountView, .module("vesk_ide_lib::bots::bot_catalog")
    .fields(VESK_FIELD(id), VESK_FIELD(provider), VESK_FIELD(label), VESK_FIELD(assigned),
            VESK_FIELD(official_github), VESK_FIELD(repository), VESK_FIELD(grants), VESK_FIELD(used_by)))
// clang-format on

struct CatalogRepositoryView {
  std::string id;  // the repository reference
  std::string label;
  bool operator==(const CatalogRepositoryView&) const = default;
};
// clang-format off
VESK_JSON_RECORD(CatalogRepositoryView, .module("vesk_ide_lib::bots::bot_catalog")
    .fields(VESK_FIELD(id), VESK_FIELD(label)))
// clang-format on

// A sign-in in progress.
struct CatalogPrompt {
  std::string id;
  CatalogProvider provider = CatalogProvider::Github;
  std::string url;
  bool needs_connection_code = false;
  uint32_t retry_after_secs = 0;
  bool operator==(const CatalogPrompt&) const = default;
};
// clang-format off
VESK_JSON_RECORD(CatalogPrompt, .module("vesk_ide_lib::bots::bot_catalog")
    .fields(VESK_FIELD(id), VESK_FIELD(provider), VESK_FIELD(url), VESK_FIELD(needs_connection_code),
            VESK_FIELD(retry_after_secs)))
// clang-format on

// The address of a provider's sign-in page, as this program is configured to use it: the page
// opens a sign-in address only at its provider's.
struct CatalogSignInEndpoint {
  CatalogProvider provider = CatalogProvider::Linear;
  std::string url;
  bool operator==(const CatalogSignInEndpoint&) const = default;
};
// clang-format off
VESK_JSON_RECORD(CatalogSignInEndpoint, .module("vesk_ide_lib::bots::bot_catalog")
    .fields(VESK_FIELD(provider), VESK_FIELD(url)))
// clang-format on

struct CatalogView {
  std::vector<CatalogAccountView> accounts;
  std::optional<CatalogPrompt> prompt;
  std::vector<CatalogRepositoryView> repositories;
  bool official_github_ready = false;
  bool remote_revoked = false;
  // Linear's and Sentry's authorization endpoints (GitHub's is fixed).
  std::vector<CatalogSignInEndpoint> sign_in_endpoints;
  bool operator==(const CatalogView&) const = default;
};
// clang-format off
VESK_JSON_RECORD(CatalogView, .module("vesk_ide_lib::bots::bot_catalog")
    .fields(VESK_FIELD(accounts), VESK_FIELD(prompt), VESK_FIELD(repositories),
            VESK_FIELD(official_github_ready), VESK_FIELD(remote_revoked),
            VESK_FIELD(sign_in_endpoints)))
// clang-format on

// ----- the request ------------------------------------------------------------------------------

namespace catalog_request {
struct List {};
struct Start {
  CatalogProvider provider = CatalogProvider::Github;
};
struct FinishGitHub {
  std::string flow_id;
  std::string code;
};
struct Poll {
  std::string flow_id;
};
struct Cancel {
  std::string flow_id;
};
struct Repositories {
  std::string account_id;
};
struct Assign {
  std::string account_id;
  std::optional<std::string> repository_id;
  bool can_comment = false;
};
struct RevokeRepository {
  std::string account_id;
  std::string repository_id;
};
struct Revoke {
  std::string account_id;
};
struct Disconnect {
  std::string account_id;
};
}  // namespace catalog_request

// One action asked of the catalog, tagged by "action".
struct CatalogRequest
    : std::variant<catalog_request::List, catalog_request::Start, catalog_request::FinishGitHub,
                   catalog_request::Poll, catalog_request::Cancel, catalog_request::Repositories,
                   catalog_request::Assign, catalog_request::RevokeRepository,
                   catalog_request::Revoke, catalog_request::Disconnect> {
  using variant::variant;
};
// clang-format off
VESK_JSON_ENUM(CatalogRequest,
    .module("vesk_ide_lib::bots::bot_catalog")
    .field_rename(::vesk::core::json::Rename::Camel)
    .tag("action")
    .variants(
        VESK_UNIT_ALT(catalog_request::List),
        VESK_STRUCT_ALT(catalog_request::Start, VESK_FIELD(provider)).closed(),
        VESK_STRUCT_ALT(catalog_request::FinishGitHub, VESK_FIELD(flow_id), VESK_FIELD(code)).closed(),
        VESK_STRUCT_ALT(catalog_request::Poll, VESK_FIELD(flow_id)).closed(),
        VESK_STRUCT_ALT(catalog_request::Cancel, VESK_FIELD(flow_id)).closed(),
        VESK_STRUCT_ALT(catalog_request::Repositories, VESK_FIELD(account_id)).closed(),
        VESK_STRUCT_ALT(catalog_request::Assign, VESK_FIELD(account_id),
            VESK_FIELD(repository_id), VESK_FIELD(can_comment).defaulted()).closed(),
        VESK_STRUCT_ALT(catalog_request::RevokeRepository, VESK_FIELD(account_id),
            VESK_FIELD(repository_id)).closed(),
        VESK_STRUCT_ALT(catalog_request::Revoke, VESK_FIELD(account_id)).closed(),
        VESK_STRUCT_ALT(catalog_request::Disconnect, VESK_FIELD(account_id)).closed()))
// clang-format on

// The request in the `request` argument. Throws core::json::Error with the reader's message.
// A key the text gave twice is refused, as when the request is read from its text.
CatalogRequest deserialize_catalog_request(const core::json::Value& value);

}  // namespace vesk::desktop::bots
