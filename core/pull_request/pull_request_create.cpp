#include "core/pull_request/pull_request_create.hpp"

#include <chrono>

#include "core/changes/branch_sync.hpp"
#include "core/changes/change_error.hpp"
#include "core/files/text.hpp"
#include "core/git/run_git.hpp"
#include "core/git/worktree_ops.hpp"
#include "core/pull_request/run_gh.hpp"
#include "core/text/trim.hpp"

namespace vesk::core::pull_request {
namespace {

constexpr std::chrono::seconds kCreateLimit{180};
constexpr size_t kTitleLimit = 256;
constexpr size_t kBodyLimit = 60000;
constexpr size_t kBaseLimit = 200;

using changes::ChangeError;

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The next scalar of valid UTF-8 `text` at `i`, advancing `i`.
char32_t next_scalar(std::string_view text, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (i + length > text.size()) length = 1;
  char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
  for (size_t k = 1; k < length; ++k) c = (c << 6) | (byte(i + k) & 0x3F);
  i += length;
  return c;
}

bool is_base_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::vector<std::string> subject_lines(const std::string& output) {
  std::vector<std::string> lines;
  if (output.empty()) return lines;
  size_t start = 0;
  while (start <= output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (end == output.size()) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace

CreatePullRequestError CreatePullRequestError::not_installed() {
  return {Kind::NotInstalled, "the GitHub CLI (gh) is not installed or not on PATH"};
}
CreatePullRequestError CreatePullRequestError::not_logged_in() {
  return {Kind::NotLoggedIn, "the GitHub CLI is not logged in"};
}
CreatePullRequestError CreatePullRequestError::invalid(std::string sentence) {
  return {Kind::Invalid, std::move(sentence)};
}
CreatePullRequestError CreatePullRequestError::already_exists() {
  return {Kind::AlreadyExists, "this branch already has a pull request"};
}
CreatePullRequestError CreatePullRequestError::no_commits() {
  return {Kind::NoCommits, "the branch has no commits beyond its base"};
}
CreatePullRequestError CreatePullRequestError::timed_out() {
  return {Kind::TimedOut, "gh did not answer in time"};
}
CreatePullRequestError CreatePullRequestError::failed(std::string_view text) {
  return {Kind::Failed, "gh failed: " + std::string(text)};
}

bool is_valid_base_name(std::string_view name) {
  if (name.empty() || name.front() == '-' || contains(name, "..")) return false;
  size_t count = 0;
  for (size_t i = 0; i < name.size();) {
    const char32_t c = next_scalar(name, i);
    ++count;
    if (is_base_space(c) || c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return false;
    if (c == '~' || c == '^' || c == ':' || c == '?' || c == '*' || c == '[' || c == '\\') return false;
  }
  return count <= kBaseLimit;
}

std::optional<std::string> validate_pull_request_request(const CreatePullRequestRequest& request) {
  const std::string_view title = core::text::trim(request.title);
  if (title.empty()) return "the pull request needs a title";
  if (title.find_first_of(std::string_view("\0\n\r", 3)) != std::string_view::npos ||
      files::scalar_count(title) > kTitleLimit) {
    return "the title must be one short line";
  }
  if (request.body.find('\0') != std::string::npos || files::scalar_count(request.body) > kBodyLimit) {
    return "the description is too long";
  }
  if (!is_valid_base_name(request.base)) return "the base branch name is not valid";
  return std::nullopt;
}

std::string suggest_pull_request_title(const std::vector<std::string>& subjects,
                                       std::string_view branch) {
  if (subjects.size() == 1) return subjects.front();
  std::string readable(branch);
  for (char& c : readable) {
    if (c == '-' || c == '_') c = ' ';
  }
  std::string title(core::text::trim(readable));
  return files::unicode_upper_first(title);
}

std::vector<std::string> pr_create_args(const CreatePullRequestRequest& request) {
  std::vector<std::string> args{"pr", "create", "--base=" + request.base,
                                "--title=" + std::string(core::text::trim(request.title)),
                                "--body-file=-"};
  if (request.draft) args.emplace_back("--draft");
  return args;
}

CreatePullRequestError classify_pr_create_failure(std::string_view stderr_text) {
  const std::string lower = files::unicode_lower(stderr_text);
  if (contains(lower, "gh auth login") || contains(lower, "not logged in")) {
    return CreatePullRequestError::not_logged_in();
  }
  if (contains(lower, "already exists")) return CreatePullRequestError::already_exists();
  if (contains(lower, "no commits between")) return CreatePullRequestError::no_commits();
  return CreatePullRequestError::failed(core::text::trim(stderr_text));
}

CreatedPullRequest gh_pr_create(const std::filesystem::path& worktree,
                                const CreatePullRequestRequest& request,
                                const std::optional<std::string>& head) {
  std::vector<std::string> args = pr_create_args(request);
  if (head) args.push_back("--head=" + *head);
  GhOutcome outcome;
  try {
    outcome = run_gh_outcome(args, worktree, request.body, kCreateLimit);
  } catch (const GhError& e) {
    if (e.kind() == GhError::Kind::NotInstalled) throw CreatePullRequestError::not_installed();
    if (e.kind() == GhError::Kind::TimedOut) throw CreatePullRequestError::timed_out();
    throw CreatePullRequestError::failed(std::string_view(e.message()).substr(sizeof("gh failed: ") - 1));
  }
  if (outcome.exit_code != 0) throw classify_pr_create_failure(outcome.err);
  for (const std::string& line : subject_lines(outcome.out)) {
    const std::string_view link = core::text::trim(line);
    if (link.starts_with("https://")) return CreatedPullRequest{std::string(link)};
  }
  throw CreatePullRequestError::failed("gh did not print the pull request link");
}

PullRequestForm pull_request_form_body(const std::filesystem::path& worktree) {
  const changes::BranchSync sync = changes::read_branch_sync(worktree);
  if (!sync.branch) throw ChangeError::push_unavailable("the branch is detached");
  if (!sync.remote) {
    throw ChangeError::push_unavailable("there is no remote to open a pull request on");
  }
  git::RemoteBases bases;
  try {
    bases = git::list_remote_bases(worktree, *sync.remote, *sync.branch);
  } catch (const git::GitError& e) {
    throw ChangeError::from_git(e);
  }
  std::vector<std::string> subjects;
  try {
    const std::string range = *sync.remote + "/" + bases.default_base + "..HEAD";
    subjects = subject_lines(git::run_git(git::GitCommand(worktree).add(
        {"log", "--format=%s", "-n", "20", "--end-of-options"}).arg(range)));
  } catch (const git::GitError&) {
    // The title then comes from the branch name alone.
  }
  PullRequestForm form;
  form.head_branch = *sync.branch;
  form.remote = *sync.remote;
  form.bases = std::move(bases.branches);
  form.default_base = std::move(bases.default_base);
  form.needs_push = !sync.upstream || sync.ahead != 0;
  form.suggested_title = suggest_pull_request_title(subjects, *sync.branch);
  return form;
}

CreatedPullRequest create_pull_request_body(const std::filesystem::path& worktree,
                                            const CreatePullRequestRequest& request) {
  if (auto refusal = validate_pull_request_request(request)) {
    throw ChangeError::wrap(ChangeError::Kind::CreatePullRequest,
                            CreatePullRequestError::invalid(*std::move(refusal)));
  }
  const changes::BranchSync sync = changes::read_branch_sync(worktree);
  if (!sync.upstream || sync.ahead != 0) changes::push_branch_body(worktree);
  try {
    return gh_pr_create(worktree, request, std::nullopt);
  } catch (const CreatePullRequestError& e) {
    throw ChangeError::wrap(ChangeError::Kind::CreatePullRequest, e);
  }
}

}  // namespace vesk::core::pull_request
