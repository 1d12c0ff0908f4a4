#include "github/app_pull_reads.hpp"

#include <set>

#include "core/text/utf8.hpp"
#include "github/answer_checks.hpp"
#include "github/answer_shaping.hpp"
#include "github/installed_repositories.hpp"

namespace vesk::github {

namespace {

constexpr uint32_t kFilesPerPage = 10;
constexpr uint32_t kLastPage = 10;
constexpr size_t kLongestBody = 8'192;
constexpr size_t kPagePatchBudget = 24'576;

template <class T>
T get_for(const PullTarget& target, RequestBudget& budget, const std::string& path) {
  return target.kind == CredentialKind::User
             ? github_get_as_user<T>(target.client, budget, target.token, path)
             : github_get_as_installation<T>(target.client, budget, target.token, path);
}

std::string pull_path(const PullTarget& target) {
  return "/repos/" + target.full_name + "/pulls/" + std::to_string(target.number);
}

// The body cut to at most 8,192 bytes, never inside a UTF-8 character.
std::pair<std::string, bool> cut_body(const std::optional<std::string>& body) {
  if (!body) return {"", false};
  if (body->size() <= kLongestBody) return {*body, false};
  size_t cut = kLongestBody;
  while (cut > 0 && (static_cast<unsigned char>((*body)[cut]) & 0xC0) == 0x80) --cut;
  return {body->substr(0, cut), true};
}

}  // namespace

PullTarget make_pull_target(CredentialKind kind, std::string token, const GitHubAppClient& client,
                            uint64_t repository_id, std::string full_name, uint64_t number) {
  if (!is_github_id(repository_id) || !is_github_id(number) || !is_repository_full_name(full_name)) {
    throw GitHubApiError::repository_unavailable();
  }
  return {kind, std::move(token), client, std::move(full_name), repository_id, number};
}

Pull read_github_pull(const PullTarget& target, RequestBudget& budget) {
  Pull pull = get_for<Pull>(target, budget, pull_path(target));
  const bool ok = is_github_id(pull.id) && pull.number == target.number && pull.base.repo.id == target.repository_id &&
                  pull.base.repo.full_name == target.full_name && is_full_sha(pull.head.sha) &&
                  is_full_sha(pull.base.sha) && (pull.state == "open" || pull.state == "closed");
  if (!ok) throw GitHubApiError::repository_unavailable();
  return pull;
}

std::vector<FileResponse> read_pull_files_page(const PullTarget& target, RequestBudget& budget, const Pull& pull,
                                               uint32_t page) {
  check_pull_file_page(page);
  const uint64_t before = uint64_t(page - 1) * kFilesPerPage;
  const uint64_t expected = pull.changed_files > before ? std::min<uint64_t>(pull.changed_files - before, kFilesPerPage) : 0;
  if (expected == 0) return {};
  auto files = get_for<std::vector<FileResponse>>(
      target, budget,
      pull_path(target) + "/files?per_page=" + std::to_string(kFilesPerPage) + "&page=" + std::to_string(page));
  std::set<std::string> names;
  bool ok = files.size() == expected;
  for (const auto& f : files) {
    ok = ok && is_safe_repo_path(f.filename) && (!f.previous_filename || is_safe_repo_path(*f.previous_filename)) &&
         names.insert(f.filename).second;
  }
  if (!ok) throw GitHubApiError::message(kUnexpectedResponse);
  return files;
}

void same_revision(const Pull& pull, const GitHubPrRevision& revision) {
  if (pull.head.sha != revision.head_sha || pull.base.sha != revision.base_sha) {
    throw GitHubApiError::message(kPullChanged);
  }
}

bool is_full_sha(std::string_view text) {
  if (text.size() != 40) return false;
  bool all_zero = true;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    all_zero = all_zero && c == '0';
  }
  return !all_zero;
}

void check_revision_shas(const GitHubPrRevision& revision) {
  if (!is_full_sha(revision.head_sha) || !is_full_sha(revision.base_sha)) {
    throw GitHubApiError::message(kFullShasRequired);
  }
}

void check_pull_file_page(uint32_t page) {
  if (page < 1 || page > kLastPage) throw GitHubApiError::message(kPageOutOfRange);
}

bool is_safe_repo_path(std::string_view text) {
  if (text.empty() || text.size() > 1024) return false;
  for (size_t pos = 0; pos < text.size();) {
    const auto c = core::text::next_code_point(text, pos);
    if (c && (*c < 0x20 || (*c >= 0x7F && *c <= 0x9F))) return false;
  }
  size_t start = 0;
  while (true) {
    const size_t slash = text.find('/', start);
    const std::string_view segment = text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

GitHubPullRequestDetails build_pull_details(const Pull& pull, const GitHubRepository& repository,
                                            std::string_view web_base) {
  GitHubPullRequestDetails d;
  d.repository = repository;
  d.id = pull.id;
  d.number = pull.number;
  d.revision = {pull.head.sha, pull.base.sha};
  d.title = clean_label(pull.title, "Pull request");
  std::tie(d.body, d.body_truncated) = cut_body(pull.body);
  d.state = pull.state;
  d.draft = pull.draft;
  d.merged = pull.merged;
  d.changed_files = pull.changed_files;
  if (pull.user && is_github_login(pull.user->login)) d.author = pull.user->login;
  d.head_ref = clean_label(pull.head.ref, "Unknown branch");
  d.base_ref = clean_label(pull.base.ref, "Unknown branch");
  d.updated_at = clean_timestamp(pull.updated_at);
  d.url = std::string(web_base) + "/" + repository.full_name + "/pull/" + std::to_string(pull.number);
  return d;
}

GitHubPullFilesPage build_files_page(const GitHubPrRevision& revision, uint32_t page, uint32_t total,
                                     std::vector<FileResponse> files) {
  GitHubPullFilesPage out;
  out.revision = revision;
  out.page = page;
  if (uint64_t(page) * kFilesPerPage < total && page < kLastPage) out.next_page = page + 1;
  out.max_pages = kLastPage;
  out.total_changed_files = total;
  out.files_limited = total > kFilesPerPage * kLastPage;
  size_t budget = kPagePatchBudget;
  for (auto& f : files) out.files.push_back(pull_file_entry(std::move(f), budget));
  return out;
}

GitHubPullRequestDetails read_pull_details(const GitHubAppClient& client, std::string_view user_token,
                                           uint64_t installation_id, uint64_t repository_id, uint64_t number) {
  RequestBudget budget = new_request_budget();
  const auto repository = resolve_installed_repository(client, budget, user_token, installation_id, repository_id);
  const auto target =
      make_pull_target(CredentialKind::User, std::string(user_token), client, repository.id, repository.full_name, number);
  return build_pull_details(read_github_pull(target, budget), repository, client.web_base());
}

GitHubPullFilesPage read_pull_files(const GitHubAppClient& client, std::string_view user_token,
                                    uint64_t installation_id, uint64_t repository_id, uint64_t number,
                                    const GitHubPrRevision& revision, uint32_t page) {
  check_pull_file_page(page);
  check_revision_shas(revision);
  RequestBudget budget = new_request_budget();
  const auto first = resolve_installed_repository(client, budget, user_token, installation_id, repository_id);
  const auto target =
      make_pull_target(CredentialKind::User, std::string(user_token), client, first.id, first.full_name, number);
  const Pull p1 = read_github_pull(target, budget);
  same_revision(p1, revision);
  auto files = read_pull_files_page(target, budget, p1, page);
  const auto second = resolve_installed_repository(client, budget, user_token, installation_id, repository_id);
  if (second.full_name != first.full_name || second.is_private != first.is_private) {
    throw GitHubApiError::repository_unavailable();
  }
  const Pull p2 = read_github_pull(target, budget);
  if (p2.id != p1.id || p2.changed_files != p1.changed_files) throw GitHubApiError::message(kPullChanged);
  same_revision(p2, revision);
  return build_files_page(revision, page, p1.changed_files, std::move(files));
}

}  // namespace vesk::github
