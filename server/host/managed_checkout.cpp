#include "server/host/managed_checkout.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "server/host/checkout_error.hpp"
#include "server/host/checkout_guards.hpp"
#include "server/host/checkout_inspection.hpp"
#include "server/host/host_git.hpp"
#include "server/host/host_paths.hpp"
#include "server/host/managed_names.hpp"
#include "server/host/origin_validation.hpp"
#include "server/host/repository_verification.hpp"
#include "server/host/temp_names.hpp"
#include "server/host/worktree_record.hpp"

namespace vesk::server::host {
namespace {

namespace fs = std::filesystem;

// The project folder held open with an exclusive advisory lock until it goes.
class ProjectLock {
 public:
  explicit ProjectLock(const fs::path& project) {
    fd_ = ::open(project.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) throw CheckoutError::io(errno);
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd_);
      throw CheckoutError::refusal(texts::kLocked);
    }
  }
  ~ProjectLock() { ::close(fd_); }
  ProjectLock(const ProjectLock&) = delete;
  ProjectLock& operator=(const ProjectLock&) = delete;

 private:
  int fd_ = -1;
};

fs::path home_folder() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') throw CheckoutError::refusal(texts::kNoHome);
  return canonical_host_path(home);
}

bool commit_id(std::string_view text) {
  if (text.size() != 40 && text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// What the origin publishes under the start reference.
struct Published {
  std::string reference;  // the resolved reference, refs/heads/<branch>
  std::string commit;
};

Published read_published(const fs::path& temp, const std::string& origin,
                         const std::string& start_reference) {
  const std::string temp_text = remote_path_utf8(temp);
  std::string listing;
  try {
    core::git::GitCommand command = hardened_git_command(temp);
    command.add({"--git-dir=" + temp_text + "/isolated.git", "ls-remote", "--symref", "--",
                 origin, start_reference});
    listing = core::git::run_git(command);
  } catch (const core::git::GitError&) {
    throw CheckoutError::refusal(texts::kOriginUnreadable);
  }
  Published published{start_reference, {}};
  size_t start = 0;
  while (start < listing.size()) {
    size_t end = listing.find('\n', start);
    if (end == std::string::npos) end = listing.size();
    std::string_view line(listing.data() + start, end - start);
    start = end + 1;
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    std::string_view value = line.substr(0, tab);
    if (line.substr(tab + 1) != start_reference) continue;
    if (value.starts_with("ref: ")) {
      published.reference = std::string(value.substr(5));
    } else if (commit_id(value)) {
      published.commit = std::string(value);
    }
  }
  if (published.commit.empty() || !published.reference.starts_with("refs/heads/")) {
    throw CheckoutError::refusal(texts::kNotPublished);
  }
  return published;
}

void create_repository(TempFolders& temps, const fs::path& project, const fs::path& repository,
                       const std::string& origin, bool sha256) {
  const fs::path staging_parent = temps.make(project);
  const fs::path staging = staging_parent / "repo.git";
  core::git::GitCommand init = local_git_command(staging_parent);
  init.add({"init", "--bare", "--template=", "--quiet"});
  if (sha256) init.arg("--object-format=sha256");
  init.arg(staging.native());
  run_checkout_git(init);
  run_checkout_git(
      local_git_command(staging).add({"config", "--local", "remote.origin.url", origin}));
  run_checkout_git(local_git_command(staging).add(
      {"config", "--local", "remote.origin.fetch", "+refs/heads/*:refs/remotes/origin/*"}));
  if (::rename(staging.c_str(), repository.c_str()) != 0) throw CheckoutError::io(errno);
}

rpc::RemoteCheckout reuse_worktree(const PrepareRequest& request, const WorktreeRequest& record,
                                   const fs::path& repository, const fs::path& record_path,
                                   const fs::path& worktree) {
  verify_managed_repository(repository, request.origin);
  if (!record_checkout(record_path, record)) throw CheckoutError::refusal(texts::kOtherBase);
  const std::string worktree_text = remote_path_utf8(worktree);
  rpc::RemoteCheckout checkout = inspect_checkout(worktree_text);
  bool same = checkout.path == worktree_text && checkout.git_common_dir == repository.native();
  if (request.branch && checkout.branch != request.branch) same = false;
  if (!same) throw CheckoutError::refusal(texts::kOtherCheckout);
  return checkout;
}

}  // namespace

rpc::RemoteCheckout prepare_checkout(const PrepareRequest& request) {
  validate_origin(request.origin);
  const fs::path home = home_folder();
  const fs::path area = check_managed_dir_private(home, kManagedAreaName);
  const fs::path project = check_managed_dir_private(area, project_folder_name(request.origin));
  ProjectLock lock(project);
  TempFolders temps;

  if (request.published_base) check_branch_name(project, *request.published_base);
  if (request.branch) check_branch_name(project, *request.branch);
  const fs::path worktrees = check_managed_dir_private(project, "worktrees");
  const std::string folder =
      worktree_folder_name(request.branch ? &*request.branch : nullptr);
  const fs::path worktree = worktrees / folder;
  const fs::path record_path = project / (folder + ".json");
  const fs::path repository = project / "repo.git";
  const WorktreeRequest record{request.branch, request.published_base, request.expected_base};

  if (something_at(worktree)) {
    return reuse_worktree(request, record, repository, record_path, worktree);
  }

  const std::string start_reference =
      request.published_base ? "refs/heads/" + *request.published_base : "HEAD";
  const Published published = read_published(temps.make(project), request.origin, start_reference);
  const std::string remote_branch = published.reference.substr(std::string("refs/heads/").size());
  check_branch_name(project, remote_branch);

  struct stat st {};
  if (::stat(repository.c_str(), &st) != 0) {
    if (errno != ENOENT) throw CheckoutError::io(errno);
    create_repository(temps, project, repository, request.origin, published.commit.size() == 64);
  }
  verify_managed_repository(repository, request.origin);

  try {
    core::git::GitCommand fetch = hardened_git_command(repository);
    fetch.add({"fetch", "--quiet", "--no-tags", "--no-recurse-submodules", "--no-write-fetch-head",
               "--", request.origin,
               "+" + published.reference + ":refs/remotes/origin/" + remote_branch});
    core::git::run_git(fetch);
  } catch (const core::git::GitError&) {
    throw CheckoutError::refusal(texts::kOriginUnreadable);
  }
  const std::string fetched = run_checkout_git(local_git_command(repository).add(
      {"rev-parse", "--verify", "refs/remotes/origin/" + remote_branch + "^{commit}"}));

  std::string start_commit = fetched;
  if (request.expected_base) {
    const std::string& expected = *request.expected_base;
    bool contained = false;
    if (commit_id(expected)) {
      try {
        contained = core::git::run_git(local_git_command(repository).add(
                        {"merge-base", expected, fetched})) == expected;
      } catch (const core::git::GitError&) {
        contained = false;
      }
    }
    if (!contained) throw CheckoutError::refusal(texts::kUnpublishedBase);
    start_commit = expected;
  }

  write_worktree_record(project, record_path, record);

  std::string new_branch = remote_branch;
  if (request.branch) {
    new_branch = *request.branch;
  } else {
    run_checkout_git(local_git_command(repository).add(
        {"config", "--local", "branch." + remote_branch + ".remote", "origin"}));
    run_checkout_git(local_git_command(repository).add(
        {"config", "--local", "branch." + remote_branch + ".merge", published.reference}));
    run_checkout_git(local_git_command(repository).add(
        {"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/" + remote_branch}));
  }
  run_checkout_git(worktree_git_command(repository).add(
      {"worktree", "add", "--no-track", "-b", new_branch, "--", worktree.native(), start_commit}));
  return inspect_checkout(remote_path_utf8(worktree));
}

}  // namespace vesk::server::host
