#include "server/host/host_git.hpp"

#include <chrono>

#include "core/git/filter_overrides.hpp"
#include "server/host/checkout_error.hpp"
#include "server/host/host_paths.hpp"

namespace vesk::server::host {
namespace {

using core::git::GitCommand;
using core::git::GitError;
using namespace std::chrono_literals;

constexpr auto kLocalLimit = 12s;
constexpr auto kNetworkLimit = 65s;
constexpr auto kWorktreeLimit = 35s;

GitCommand bare_command(const std::filesystem::path& dir) {
  GitCommand command(dir);
  command.exact_form = true;
  command.unset_env = kSteeringVariables;
  return command;
}

}  // namespace

const std::vector<std::string> kSteeringVariables = {
    "GIT_DIR",          "GIT_WORK_TREE",         "GIT_COMMON_DIR", "GIT_INDEX_FILE",
    "GIT_CONFIG_COUNT", "GIT_CONFIG_PARAMETERS", "GH_REPO",        "GH_HOST",
    "GH_DEBUG",         "GH_FORCE_TTY",          "GH_PAGER",       "PAGER"};

const std::vector<std::string> kSshVariables = {"GIT_SSH", "GIT_SSH_COMMAND", "GIT_PROXY_COMMAND"};

const std::vector<std::string> kNetworkSettings = {
    "protocol.allow=never",
    "protocol.https.allow=always",
    "protocol.ssh.allow=always",
    "http.followRedirects=false",
    "http.sslVerify=true",
    "submodule.recurse=false",
    "core.hooksPath=/dev/null",
    "core.sshCommand=ssh -oBatchMode=yes -oStrictHostKeyChecking=yes -oClearAllForwardings=yes "
    "-oForwardAgent=no -oForwardX11=no -oGSSAPIDelegateCredentials=no -oPermitLocalCommand=no "
    "-oControlMaster=no -oControlPath=none"};

GitCommand plain_git_command(const std::filesystem::path& dir) {
  return bare_command(dir);
}

GitCommand local_git_command(const std::filesystem::path& dir) {
  GitCommand command = bare_command(dir);
  command.add({"-c", "core.fsmonitor=false"});
  command.time_limit = kLocalLimit;
  return command;
}

GitCommand hardened_git_command(const std::filesystem::path& dir) {
  GitCommand command = bare_command(dir);
  command.unset_env.insert(command.unset_env.end(), kSshVariables.begin(), kSshVariables.end());
  for (const auto& setting : kNetworkSettings) command.add({"-c", setting});
  // protocol.allow=never yields to a protocol.<name>.allow of the user's own configuration
  // (protocol.ext.allow=always would run any command an ext:: URL names); this variable
  // outranks every configuration, and credential helpers and the rest of it still apply.
  command.set_env.emplace_back("GIT_ALLOW_PROTOCOL", "https:ssh");
  command.time_limit = kNetworkLimit;
  return command;
}

GitCommand worktree_git_command(const std::filesystem::path& dir) {
  GitCommand command = bare_command(dir);
  command.add(git_filter_overrides(dir));
  command.time_limit = kWorktreeLimit;
  return command;
}

bool silent_failure(const GitError& error) {
  return error.kind() == core::git::GitErrorKind::Failed && error.stderr_text().empty();
}

std::string run_checkout_git(const GitCommand& command) {
  try {
    return core::git::run_git(command);
  } catch (const GitError& error) {
    throw CheckoutError::git(error);
  }
}

std::string run_git_path(const GitCommand& command) {
  std::string answer = core::git::run_git_bytes(command);
  core::git::remove_trailing_line_ends(answer);
  return answer;
}

std::string run_checkout_git_path(const GitCommand& command) {
  try {
    return run_git_path(command);
  } catch (const GitError& error) {
    throw CheckoutError::git(error);
  }
}

std::optional<std::string> probe_git(const std::filesystem::path& dir,
                                     const std::vector<std::string>& args) {
  try {
    std::string answer = core::git::run_git(local_git_command(dir).add(args));
    while (!answer.empty() && (answer.back() == ' ' || answer.back() == '\t')) answer.pop_back();
    return answer;
  } catch (const GitError& error) {
    if (silent_failure(error)) return std::nullopt;
    throw CheckoutError::git(error);
  }
}

std::vector<std::string> git_filter_overrides(const std::filesystem::path& dir) {
  std::vector<std::string> overrides = {"-c", "core.hooksPath=/dev/null", "-c",
                                        "core.fsmonitor=false"};
  try {
    const std::vector<std::string> filters = core::git::filter_overrides(local_git_command(dir));
    overrides.insert(overrides.end(), filters.begin(), filters.end());
  } catch (const GitError& error) {
    throw CheckoutError::git(error);
  }
  return overrides;
}

MergeGit::MergeGit(std::filesystem::path worker, std::vector<std::string> worker_overrides,
                   std::vector<std::string> receiving_overrides)
    : worker_(std::move(worker)),
      worker_overrides_(std::move(worker_overrides)),
      receiving_overrides_(std::move(receiving_overrides)) {}

GitCommand MergeGit::command(const std::filesystem::path& dir,
                             const std::vector<std::string>& args) const {
  GitCommand command = bare_command(dir);
  command.add(equal_paths(dir, worker_) ? worker_overrides_ : receiving_overrides_);
  command.add({"-c", "protocol.allow=never", "-c", "merge.autoStash=false"});
  command.add(args);
  command.time_limit = kWorktreeLimit;
  return command;
}

std::string MergeGit::operator()(const std::filesystem::path& dir,
                                 const std::vector<std::string>& args) const {
  return core::git::run_git(command(dir, args));
}

}  // namespace vesk::server::host
