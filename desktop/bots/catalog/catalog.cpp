#include "desktop/bots/catalog/catalog.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "core/error/whole_text.hpp"
#include "core/fs/private_folder.hpp"
#include "core/fs/unix_secs.hpp"
#include "core/json/uuid.hpp"
#include "desktop/bots/catalog/grants.hpp"
#include "desktop/bots/catalog/providers.hpp"
#include "desktop/bots/registry/no_follow_files.hpp"

namespace vesk::desktop::bots {
namespace {

// Applies `change` to every token text of the catalog, with the name it is sealed under.
template <class Change>
void each_token(Saved& saved, Change change) {
  for (Account& account : saved.accounts) {
    std::visit(
        [&](auto& secret) {
          using S = std::decay_t<decltype(secret)>;
          if constexpr (std::is_same_v<S, github::GitHubUserSecret>) {
            change("catalog.github.access_token", secret.access_token);
            if (secret.refresh_token) change("catalog.github.refresh_token", *secret.refresh_token);
          } else if constexpr (std::is_same_v<S, github::GitHubOfficialSecret>) {
            change("catalog.githubofficial.token", secret.token);
          } else {
            change("catalog.officialmcp.access_token", secret.grant.access_token);
            if (secret.grant.refresh_token)
              change("catalog.officialmcp.refresh_token", *secret.grant.refresh_token);
          }
        },
        static_cast<std::variant<github::GitHubUserSecret, github::OfficialMcpSecret,
                                 github::GitHubOfficialSecret>&>(account.secret));
  }
  for (Assignment& assignment : saved.assignments) {
    if (assignment.repository && assignment.repository->official) {
      change("catalog.official.token", assignment.repository->official->token);
    }
  }
}

[[noreturn]] void settings_error() {
  throw CatalogError(kCatalogSettingsError);
}

// The file's bytes, or none when there is no file. Never follows a link at the file itself.
std::optional<std::string> read_accounts_bytes(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::nullopt;
    settings_error();
  }
  if (!S_ISREG(info.st_mode) || info.st_size > static_cast<off_t>(kMostCatalogBytes))
    settings_error();
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) settings_error();
  std::string bytes;
  bytes.resize(kMostCatalogBytes + 1);
  size_t got = 0;
  bool failed = ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode);
  while (!failed && got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (failed || got > kMostCatalogBytes) settings_error();
  bytes.resize(got);
  return bytes;
}

void write_connector_settings(const CatalogStore& store, Saved saved) {
  std::string bytes;
  try {
    each_token(saved, [&](std::string_view field, std::string& token) {
      token = store.sealer.seal(field, token);
    });
    bytes = core::json::to_string(saved);
  } catch (const std::exception&) {
    settings_error();
  }
  if (bytes.size() > kMostCatalogBytes) settings_error();
  try {
    // Through the no-follow layer: the file is replaced by a new 0600 one, and the bots root (the
    // user's, maybe a link) is made 0700 only when missing, never changed through a link.
    core::fs::create_private_folders(store.bots_root);
    replace_file_no_follow(open_held_root(store.bots_root), kCatalogAccountsFile, bytes);
  } catch (const std::exception&) {
    settings_error();
  }
}

// One read-modify-write of the file under the file lock; `change` may throw to write nothing.
template <class Change>
auto change_connector_settings(CatalogStore& store, Change change) {
  std::lock_guard lock(store.file_lock);
  Saved saved = read_connector_settings(store);
  auto result = change(saved);
  write_connector_settings(store, std::move(saved));
  return result;
}

bool same_repository(const std::optional<ScopedRepository>& stored, uint64_t installation,
                     uint64_t repository) {
  return stored && stored->installation == installation && stored->repository == repository;
}

}  // namespace

std::shared_ptr<CatalogStore> new_catalog_store(const std::filesystem::path& bots_root,
                                                const core::secrets::Sealer& sealer) {
  return std::make_shared<CatalogStore>(bots_root, sealer);
}

Saved read_connector_settings(const CatalogStore& store) {
  const std::optional<std::string> bytes = read_accounts_bytes(store.accounts_path);
  if (!bytes) return {};
  try {
    Saved saved = core::json::from_str<Saved>(*bytes);
    each_token(saved, [&](std::string_view field, std::string& token) {
      token = store.sealer.open(field, token);
    });
    return saved;
  } catch (const std::exception&) {
    settings_error();
  }
}

void add_catalog_account(CatalogStore& store, std::string label, CatalogProvider provider,
                         github::Secret secret) {
  change_connector_settings(store, [&](Saved& saved) {
    for (const Account& account : saved.accounts) {
      if (account.provider == provider) throw CatalogError(kAccountAlreadyConnected);
    }
    std::string id = new_catalog_id();
    std::string version = new_catalog_id();
    saved.accounts.push_back(
        {std::move(id), std::move(label), provider, std::move(version), std::move(secret)});
    return 0;
  });
}

std::optional<Account> remove_catalog_account(CatalogStore& store, std::string_view account_id) {
  return change_connector_settings(store, [&](Saved& saved) {
    std::optional<Account> removed;
    for (auto it = saved.accounts.begin(); it != saved.accounts.end(); ++it) {
      if (it->id == account_id) {
        removed = std::move(*it);
        saved.accounts.erase(it);
        break;
      }
    }
    std::erase_if(saved.assignments,
                  [&](const Assignment& a) { return a.account_id == account_id; });
    return removed;
  });
}

Account get_catalog_account(const CatalogStore& store, std::string_view account_id) {
  Saved saved = read_connector_settings(store);
  for (Account& account : saved.accounts) {
    if (account.id == account_id) return std::move(account);
  }
  throw CatalogError(kConnectionChanged);
}

void replace_account_secret(CatalogStore& store, std::string_view account_id,
                            std::string_view version, github::Secret secret) {
  std::string last_error;
  for (int attempt = 0; attempt < 3; ++attempt) {
    try {
      change_connector_settings(store, [&](Saved& saved) {
        for (Account& account : saved.accounts) {
          if (account.id == account_id && account.version == version) {
            account.secret = secret;
            account.version = new_catalog_id();
            return 0;
          }
        }
        throw CatalogError(kConnectionChanged);
      });
      return;
    } catch (const CatalogError& error) {
      last_error = core::error_message(error);
    }
  }
  throw CatalogError(last_error);
}

std::vector<OfficialScope> add_assignment(CatalogStore& store, std::string owner,
                                          std::string account_id,
                                          std::optional<ScopedRepository> repository) {
  return change_connector_settings(store, [&](Saved& saved) {
    const bool known = std::any_of(saved.accounts.begin(), saved.accounts.end(),
                                   [&](const Account& a) { return a.id == account_id; });
    if (!known) throw CatalogError(kConnectionChanged);
    const auto replaced = [&](const Assignment& a) {
      if (a.owner != owner || a.account_id != account_id) return false;
      return !repository ||
             same_repository(a.repository, repository->installation, repository->repository);
    };
    std::vector<OfficialScope> displaced;
    std::vector<Assignment> kept;
    for (Assignment& a : saved.assignments) {
      if (!replaced(a)) {
        kept.push_back(std::move(a));
        continue;
      }
      if (repository && a.repository)
        repository->webhook_generation = a.repository->webhook_generation;
      if (a.repository && a.repository->official) displaced.push_back(*a.repository->official);
    }
    const auto held = std::count_if(kept.begin(), kept.end(), [&](const Assignment& a) {
      return a.owner == owner && a.account_id == account_id;
    });
    if (static_cast<size_t>(held) >= kMostAssignmentsPerAccount)
      throw CatalogError(kTooManyRepositoryGrants);
    kept.push_back({std::move(owner), std::move(account_id), std::move(repository)});
    saved.assignments = std::move(kept);
    return displaced;
  });
}

std::vector<OfficialScope> remove_assignments(
    CatalogStore& store, std::string_view owner, std::string_view account_id,
    std::optional<std::pair<uint64_t, uint64_t>> repository) {
  return change_connector_settings(store, [&](Saved& saved) {
    std::vector<OfficialScope> removed;
    std::erase_if(saved.assignments, [&](const Assignment& a) {
      if (a.owner != owner || a.account_id != account_id) return false;
      if (repository && !same_repository(a.repository, repository->first, repository->second))
        return false;
      if (a.repository && a.repository->official) removed.push_back(*a.repository->official);
      return true;
    });
    return removed;
  });
}

std::variant<github::GitHubAppClient, std::string> new_github_connector_client() {
  try {
    return github::GitHubAppClient(
        catalog_service_address("VESK_GITHUB_API_URL", github::kGitHubApiBase),
        std::string(github::kGitHubWebBase), {});
  } catch (const std::exception& error) {
    return core::error_message(error);
  }
}

std::variant<github::GitHubAppClient, std::string> github_connector_config(CatalogStore& store) {
  std::lock_guard lock(store.github_config_lock);
  if (!store.github_config) store.github_config = new_github_connector_client();
  return *store.github_config;
}

github::Secret github_secret_from_token(std::string client_id,
                                        const github::UserTokenGrant& answer) {
  return github::make_github_credential(
      std::move(client_id), answer.access_token, answer.refresh_token, answer.expires_in,
      answer.refresh_token_expires_in, core::fs::unix_seconds_now());
}

std::string new_catalog_id() {
  return core::json::Uuid::v4().to_string();
}

}  // namespace vesk::desktop::bots
