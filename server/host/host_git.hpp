// Git on repositories somebody else configured: the five command forms of the checkout code.
//
//   form      leading arguments                                            limit
//   plain     none                                                         none
//   local     -c core.fsmonitor=false                                      12 s
//   network   the eight network settings (only https and ssh, no hooks,    65 s
//             a batch-mode ssh with forwarding off)
//   worktree  the filter overrides of the working directory                35 s
//   land      the overrides of the worktree the call runs in, then         35 s
//             -c protocol.allow=never -c merge.autoStash=false
//
// Every form runs through `run_git` without the variables that would steer git from the login
// environment (GIT_DIR, GIT_CONFIG_PARAMETERS, …, PAGER); the network form also drops GIT_SSH,
// GIT_SSH_COMMAND and GIT_PROXY_COMMAND, which would outrank its core.sshCommand, and sets
// GIT_ALLOW_PROTOCOL=https:ssh, which no protocol.<name>.allow of the user's own configuration
// outranks (its -c protocol.allow=never does not hold against those). The filter
// overrides switch off hooks, fsmonitor and every content filter the configuration names, so
// checking files out or merging runs no program of the repository's choosing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/git/run_git.hpp"

namespace vesk::server::host {

// The variables no form passes on, and the three only the network form drops as well.
extern const std::vector<std::string> kSteeringVariables;
extern const std::vector<std::string> kSshVariables;

// The eight network settings, each after its own "-c".
extern const std::vector<std::string> kNetworkSettings;

core::git::GitCommand plain_git_command(const std::filesystem::path& dir);
core::git::GitCommand local_git_command(const std::filesystem::path& dir);
core::git::GitCommand hardened_git_command(const std::filesystem::path& dir);
// Computes the overrides first; their failure is thrown as a CheckoutError.
core::git::GitCommand worktree_git_command(const std::filesystem::path& dir);

// "-c core.hooksPath=/dev/null -c core.fsmonitor=false", then "-c N=" (or "-c N=false" for a
// `.required` key) for every filter key git's configuration lists, in git's order.
std::vector<std::string> git_filter_overrides(const std::filesystem::path& dir);

// Runs a command; a runner failure is the git case of CheckoutError.
std::string run_checkout_git(const core::git::GitCommand& command);

// Git's answer of paths as bytes, not made UTF-8, without its final line breaks: a path that
// is not UTF-8 still names the file. Throws GitError; `run_checkout_git_path` the git case.
std::string run_git_path(const core::git::GitCommand& command);
std::string run_checkout_git_path(const core::git::GitCommand& command);

// The local form with `args` in `dir`: git's trimmed answer, nothing when git exits
// unsuccessfully without error text, else the git case of CheckoutError.
std::optional<std::string> probe_git(const std::filesystem::path& dir,
                                     const std::vector<std::string>& args);

// Whether a runner failure is git exiting unsuccessfully with nothing on its error stream.
bool silent_failure(const core::git::GitError& error);

// The land form for the two worktrees of one landing, with the overrides of each computed once.
// Callable as the git runner of the worker landing: it throws GitError on failure.
class MergeGit {
 public:
  MergeGit(std::filesystem::path worker, std::vector<std::string> worker_overrides,
           std::vector<std::string> receiving_overrides);

  // The overrides of the worker's worktree when `dir` is an equal path to it, else those of
  // the receiving worktree.
  core::git::GitCommand command(const std::filesystem::path& dir,
                                const std::vector<std::string>& args) const;
  std::string operator()(const std::filesystem::path& dir,
                         const std::vector<std::string>& args) const;

 private:
  std::filesystem::path worker_;
  std::vector<std::string> worker_overrides_;
  std::vector<std::string> receiving_overrides_;
};

}  // namespace vesk::server::host
