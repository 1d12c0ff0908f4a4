#include "desktop/bots/catalog/repository_grants.hpp"

#include <functional>
#include <vector>

#include "core/error/whole_text.hpp"
#include "desktop/bots/catalog/view.hpp"
#include "github/broker_client.hpp"

namespace vesk::desktop::bots {
namespace {

[[noreturn]] void fail(const char* sentence) {
  throw CatalogError(sentence);
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The owner's grants through listed GitHub accounts that `matches` accepts.
std::vector<RepositoryGrant> candidates(const CatalogStore& store, std::string_view owner,
                                        const std::function<bool(const Assignment&)>& matches) {
  const Saved saved = read_connector_settings(store);
  std::vector<RepositoryGrant> out;
  for (const Assignment& assignment : saved.assignments) {
    if (assignment.owner != owner || !matches(assignment)) continue;
    const bool listed =
        std::any_of(saved.accounts.begin(), saved.accounts.end(), [&](const Account& account) {
          return account.id == assignment.account_id && account.provider == CatalogProvider::Github;
        });
    if (listed) out.push_back({assignment.owner, assignment.account_id, assignment.repository});
  }
  return out;
}

RepositoryGrant single(std::vector<RepositoryGrant> found) {
  if (found.empty()) fail(kNotGranted);
  if (found.size() > 1) fail(kChooseExactRepository);
  return std::move(found.front());
}

}  // namespace

RepositoryGrant resolve_granted_repository(const CatalogStore& store, std::string_view owner,
                                           const std::optional<std::string>& reference) {
  std::optional<github::RepositoryReference> wanted;
  if (reference) {
    try {
      wanted = github::parse_repository_reference(*reference);
    } catch (const std::exception& error) {
      throw CatalogError(core::error_message(error));
    }
  }
  return single(candidates(store, owner, [&](const Assignment& a) {
    return !wanted || (a.repository && a.repository->installation == wanted->installation_id &&
                       a.repository->repository == wanted->repository_id);
  }));
}

RepositoryGrant resolve_granted_repository_id(const CatalogStore& store, std::string_view owner,
                                              uint64_t repository_id) {
  return single(candidates(store, owner, [&](const Assignment& a) {
    return a.repository && a.repository->repository == repository_id;
  }));
}

std::optional<RepositoryGrant> find_review_grant(const CatalogStore& store, std::string_view owner,
                                                 std::string_view full_name,
                                                 std::string_view generation) {
  try {
    std::vector<RepositoryGrant> found = candidates(store, owner, [&](const Assignment& a) {
      return a.repository && same_ignoring_case(a.repository->label, full_name) &&
             a.repository->can_comment && a.repository->official &&
             a.repository->official->generation == generation;
    });
    if (found.size() != 1) return std::nullopt;
    return std::move(found.front());
  } catch (const CatalogError&) {
    return std::nullopt;
  }
}

namespace {

// The verified bot's one grant that `resolve` finds for its owner, scoped to a repository.
template <class Resolve>
RepositoryGrant repository_grant_of(const CatalogStore& store, std::string_view bot,
                                    const Resolve& resolve) {
  const std::optional<std::string> owner = verify_bot_identity(store, bot, false);
  if (!owner) fail(kNotGranted);
  RepositoryGrant grant = resolve(*owner);
  if (!grant.repository) fail(kNotGranted);
  return grant;
}

}  // namespace

RepositoryGrant check_repository_write_grant(const CatalogStore& store, std::string_view bot,
                                             const std::optional<std::string>& reference,
                                             bool comment_required) {
  RepositoryGrant grant = repository_grant_of(store, bot, [&](std::string_view owner) {
    return resolve_granted_repository(store, owner, reference);
  });
  if (comment_required && !grant.repository->can_comment) fail(kReadOnlyRepository);
  // The bot's GitHub tools work through the broker's App alone, reading included.
  if (!grant.repository->official) fail(kConnectOfficialApp);
  return grant;
}

RepositoryGrant check_repository_read_grant(const CatalogStore& store, std::string_view bot,
                                            uint64_t repository_id) {
  RepositoryGrant grant = repository_grant_of(store, bot, [&](std::string_view owner) {
    return resolve_granted_repository_id(store, owner, repository_id);
  });
  if (!grant.repository->can_comment) fail(kReadOnlyRepository);
  return grant;
}

}  // namespace vesk::desktop::bots
