// The connector catalog's store: the connected accounts and the assignments that give bots their
// use, all in `<bots root>/bot-catalog-accounts.json` (0600 in the 0700 bots root, at most
// 512 KiB, compact JSON, every token text sealed by the user's sealer). Every change is one
// read-modify-write of the whole file under the store's file lock, written through a temporary
// file and one rename, so a reader never sees half a file and a broken file is never overwritten.
//
// Errors are CatalogError with an English sentence; the file's own failures, whatever their
// cause, are the one settings sentence.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/error/whole_text.hpp"
#include "core/secrets/sealer.hpp"
#include "desktop/bots/catalog/records.hpp"
#include "github/app_client.hpp"
#include "github/stored_credentials.hpp"
#include "github/user_tokens.hpp"

namespace vesk::desktop::bots {

inline constexpr std::string_view kCatalogAccountsFile = "bot-catalog-accounts.json";
inline constexpr size_t kMostCatalogBytes = 524288;

inline constexpr const char* kCatalogSettingsError =
    "The Vesk connector settings could not be read or saved.";
inline constexpr const char* kConnectionChanged =
    "This connection changed. Open it again before continuing.";
inline constexpr const char* kAccountAlreadyConnected =
    "An account was already connected. Disconnect it before replacing it.";
inline constexpr const char* kTooManyRepositoryGrants =
    "Remove a repository before adding another to this bot.";

// The most assignments one bot holds of one account.
inline constexpr size_t kMostAssignmentsPerAccount = 32;

// Its text may pass on another error's, which may quote outside text: the whole text is
// `message()`.
class CatalogError : public std::runtime_error, public core::WholeTextError {
 public:
  explicit CatalogError(const std::string& text) : std::runtime_error(text), WholeTextError(text) {}
};

class CatalogFlows;

// The app-wide catalog state (`catalog`), made once at start-up.
struct CatalogStore {
  CatalogStore(std::filesystem::path root, core::secrets::Sealer secrets)
      : bots_root(std::move(root)),
        accounts_path(bots_root / kCatalogAccountsFile),
        sealer(secrets) {}

  const std::filesystem::path bots_root;
  const std::filesystem::path accounts_path;
  const core::secrets::Sealer sealer;

  // Held around every read-modify-write of the accounts file.
  std::mutex file_lock;
  // Held by the renewal of an account's credential and by a disconnect, so that an account is
  // not removed while its credential is being renewed.
  std::mutex credential_lock;
  // Held by the request handler while it starts or finishes a sign-in.
  std::mutex sign_in_lock;

  // The GitHub connector's configuration, made on first use and kept (or its error, kept too).
  std::mutex github_config_lock;
  std::optional<std::variant<github::GitHubAppClient, std::string>> github_config;

  // The sign-in flows and credential operations the requests use (requests.hpp).
  std::mutex flows_lock;
  std::shared_ptr<CatalogFlows> flows;
};

std::shared_ptr<CatalogStore> new_catalog_store(const std::filesystem::path& bots_root,
                                                const core::secrets::Sealer& sealer);

// The file as stored, tokens opened; no file is an empty catalog. Takes no lock: changes take the
// file lock first. Throws CatalogError (the settings sentence).
Saved read_connector_settings(const CatalogStore& store);

// Adds an account with a fresh id and version; one account per provider.
void add_catalog_account(CatalogStore& store, std::string label, CatalogProvider provider,
                         github::Secret secret);
// Removes the account and every assignment of its id (also when no account had it); answers the
// removed account.
std::optional<Account> remove_catalog_account(CatalogStore& store, std::string_view account_id);
// A copy of the account, or kConnectionChanged.
Account get_catalog_account(const CatalogStore& store, std::string_view account_id);
// Writes a renewed secret back when the stored account still has `version` (a fresh version then
// marks it); up to three attempts, each from a new read. Fails with kConnectionChanged otherwise.
void replace_account_secret(CatalogStore& store, std::string_view account_id,
                            std::string_view version, github::Secret secret);

// Stores the assignment, replacing one of the same owner, account and repository (whose webhook
// mark it keeps), or without a repository every one of that owner and account. Answers the
// broker scopes of the grants it displaced, for the caller to revoke.
std::vector<OfficialScope> add_assignment(CatalogStore& store, std::string owner,
                                          std::string account_id,
                                          std::optional<ScopedRepository> repository);
// Removes the owner's assignments of the account: of the one (installation, repository) pair
// when given, else all of them. Answers the broker scopes of the removed grants.
std::vector<OfficialScope> remove_assignments(
    CatalogStore& store, std::string_view owner, std::string_view account_id,
    std::optional<std::pair<uint64_t, uint64_t>> repository);

// The GitHub connector's configuration, or its creation error (the text), made once and kept.
std::variant<github::GitHubAppClient, std::string> github_connector_config(CatalogStore& store);
// A new client with the connector's addresses and a rate-limit pause of its own, or its
// creation error (the text).
std::variant<github::GitHubAppClient, std::string> new_github_connector_client();

// A "github" secret from a token answer, its expiry times counted from now.
github::Secret github_secret_from_token(std::string client_id,
                                        const github::UserTokenGrant& answer);

// A fresh random UUID (version 4) text: the catalog's attempt ids, account ids and grant marks.
std::string new_catalog_id();

}  // namespace vesk::desktop::bots
