#include "core/git/run_git.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "core/fs/lossy_utf8.hpp"
#include "core/git/child_process.hpp"
#include "core/text/trim.hpp"

namespace vesk::core::git {
namespace {

bool is_existing_directory(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

GitError::GitError(GitErrorKind kind, std::string args, std::string stderr_text,
                   std::string message)
    : kind_(kind),
      args_(std::move(args)),
      stderr_(std::move(stderr_text)),
      message_(std::move(message)) {}

GitError GitError::not_installed() {
  return GitError(GitErrorKind::NotInstalled, {}, {},
                  "git executable not found; install git and make sure it is on PATH");
}

GitError GitError::failed(std::string args, std::string stderr_text, std::string stdout_text) {
  std::string message = "git " + args + " failed: " + stdout_text;
  if (!stdout_text.empty() && !stderr_text.empty()) message += '\n';
  message += stderr_text;
  GitError error(GitErrorKind::Failed, std::move(args), std::move(stderr_text), std::move(message));
  error.stdout_ = std::move(stdout_text);
  return error;
}

GitError GitError::io(std::string reason) {
  return GitError(GitErrorKind::Io, {}, {}, "could not run git: " + reason);
}

GitError GitError::timed_out(std::string args) {
  std::string message = "git " + args + " did not finish in time";
  return GitError(GitErrorKind::TimedOut, std::move(args), {}, std::move(message));
}

GitError GitError::bad_name(std::string name) {
  std::string message = "not a valid git name: " + name;
  return GitError(GitErrorKind::BadName, std::move(name), {}, std::move(message));
}

std::string join_args(const std::vector<std::string>& args) {
  std::string joined;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += fs::to_lossy_utf8(args[i]);
  }
  return joined;
}

void require_safe_name(std::string_view name) {
  if (name.empty() || name.front() == '-') throw GitError::bad_name(fs::to_lossy_utf8(name));
}

std::string run_git_bytes(const GitCommand& command) {
  if (!is_existing_directory(command.cwd)) {
    throw GitError::io("directory does not exist: " + fs::to_lossy_utf8(command.cwd.native()));
  }
  ChildCommand child;
  child.program = "git";
  if (!command.exact_form)
    child.args = {"-c", "core.fsmonitor=false", "-c", "log.showSignature=false"};
  child.args.insert(child.args.end(), command.args.begin(), command.args.end());
  child.cwd = command.cwd;
  child.env.set("GIT_TERMINAL_PROMPT", "0");
  child.env.set("GIT_OPTIONAL_LOCKS", "0");
  child.env.set("LC_ALL", "C");
  if (command.literal_pathspecs) child.env.set("GIT_LITERAL_PATHSPECS", "1");
  apply_child_environment(child.env);
  for (const auto& name : command.unset_env) child.env.unset(name);
  for (const auto& [name, value] : command.set_env) child.env.set(name, value);
  child.input = command.input;
  if (command.time_limit && !child.input) child.input = std::string();

  ChildOutcome outcome;
  try {
    outcome = run_child(child, command.time_limit);
  } catch (const std::system_error& e) {
    if (e.code().value() == ENOENT && e.code().category() == std::generic_category()) {
      throw GitError::not_installed();
    }
    throw GitError::io(std::generic_category().message(e.code().value()));
  }
  if (outcome.timed_out) throw GitError::timed_out(join_args(command.args));
  if (outcome.exit_code != 0) {
    throw GitError::failed(join_args(command.args),
                           std::string(text::trim(fs::to_lossy_utf8(outcome.err))),
                           std::string(text::trim(fs::to_lossy_utf8(outcome.out))));
  }
  return std::move(outcome.out);
}

void remove_trailing_line_ends(std::string& output) {
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
}

std::string run_git(const GitCommand& command) {
  std::string text = fs::to_lossy_utf8(run_git_bytes(command));
  remove_trailing_line_ends(text);
  return text;
}

std::string list_remotes(const std::filesystem::path& worktree) {
  return run_git(GitCommand(worktree).add({"remote"}));
}

std::string list_unpushed_commits(const std::filesystem::path& worktree) {
  try {
    return run_git(GitCommand(worktree).add({"rev-list", "-n", "500", "HEAD", "^@{upstream}"}));
  } catch (const GitError& e) {
    // A branch never pushed (a new worktree's, say): the commits that no remote-tracking branch
    // has, so that those it started from on the remote do not read as unpushed.
    const std::string& why = e.stderr_text();
    const bool no_upstream = why.find("no upstream") != std::string::npos ||
                             why.find("does not point to a branch") != std::string::npos;
    if (e.kind() != GitErrorKind::Failed || !no_upstream) throw;
    return run_git(
        GitCommand(worktree).add({"rev-list", "-n", "500", "HEAD", "--not", "--remotes"}));
  }
}

}  // namespace vesk::core::git
