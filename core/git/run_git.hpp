// The one way the program runs git.
//
// Every git call goes through `run_git` or `run_git_bytes`: git is started directly (never
// through a shell) in the given folder, with GIT_TERMINAL_PROMPT=0, GIT_OPTIONAL_LOCKS=0 and
// LC_ALL=C (so callers can match git's English messages), plus GIT_LITERAL_PATHSPECS=1 when
// asked, then the process-wide child environment edits. Arguments travel one by one, exactly
// as given, after "-c core.fsmonitor=false -c log.showSignature=false": the program watches
// worktrees itself, and a repository's fsmonitor setting names a program of its own choosing, as
// its gpg.program does for every signed commit that log and show would verify. A time limit ends
// git and its whole process group.
//
// Failures are a `GitError`, whose what() is the sentence users see:
//   NotInstalled  "git executable not found; install git and make sure it is on PATH"
//   Failed        "git <args> failed: <output>": standard output, then standard error, each
//                 trimmed, joined by a line end when both hold text (git writes merge
//                 conflicts and hook output to standard output)
//   Io            "could not run git: <reason>"
//   TimedOut      "git <args> did not finish in time"
//   BadName       "not a valid git name: <name>"   (a ref or name that could read as an option)
//
// Names that come from outside (the front end, agents, remote requests) must pass
// `require_safe_name` and be placed after "--end-of-options" or inside a full ref, so that a
// name like "--upload-pack=cmd" is refused before anything runs and one like
// "origin/--upload-pack=cmd" reaches git only as a name.
#pragma once

#include <chrono>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::core::git {

enum class GitErrorKind { NotInstalled, Failed, Io, TimedOut, BadName };

class GitError : public std::exception {
 public:
  static GitError not_installed();
  static GitError failed(std::string args, std::string stderr_text, std::string stdout_text = {});
  static GitError io(std::string reason);
  static GitError timed_out(std::string args);
  static GitError bad_name(std::string name);

  GitErrorKind kind() const { return kind_; }
  // The arguments joined by single spaces (Failed and TimedOut), or the refused name (BadName).
  const std::string& args() const { return args_; }
  // Git's standard error, decoded and trimmed (Failed only).
  const std::string& stderr_text() const { return stderr_; }
  // Git's standard output, decoded and trimmed (Failed only).
  const std::string& stdout_text() const { return stdout_; }
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const { return message_; }

 private:
  GitError(GitErrorKind kind, std::string args, std::string stderr_text, std::string message);
  GitErrorKind kind_;
  std::string args_;
  std::string stderr_;
  std::string stdout_;
  std::string message_;
};

// One git invocation being prepared.
struct GitCommand {
  explicit GitCommand(std::filesystem::path dir) : cwd(std::move(dir)) {}

  GitCommand& arg(std::string value) {
    args.push_back(std::move(value));
    return *this;
  }
  GitCommand& add(std::initializer_list<std::string_view> values) {
    for (auto v : values) args.emplace_back(v);
    return *this;
  }
  GitCommand& add(const std::vector<std::string>& values) {
    args.insert(args.end(), values.begin(), values.end());
    return *this;
  }
  GitCommand& add_paths(const std::vector<std::filesystem::path>& paths) {
    for (const auto& p : paths) args.push_back(p.native());
    return *this;
  }

  std::vector<std::string> args;
  std::optional<std::string> input;
  std::optional<std::chrono::milliseconds> time_limit;
  std::filesystem::path cwd;
  bool literal_pathspecs = false;
  // The arguments are the whole command line, without the leading "-c" settings above
  // (the remote host's hardened forms choose every setting themselves).
  bool exact_form = false;
  // Variables removed from git's environment (after the child environment edits).
  std::vector<std::string> unset_env;
  // Variables set in git's environment, last of all.
  std::vector<std::pair<std::string, std::string>> set_env;
};

// Git's standard output exactly as written.
std::string run_git_bytes(const GitCommand& command);

// Standard output as UTF-8 (ill-formed bytes become U+FFFD) without its trailing CR and LF
// characters; leading text, inner line ends and trailing blanks stay.
std::string run_git(const GitCommand& command);

// Removes every CR and LF at the end of `output` (any number, in any mix), as `run_git` does.
void remove_trailing_line_ends(std::string& output);

// The arguments as the error texts show them: lossy UTF-8, joined by single spaces.
std::string join_args(const std::vector<std::string>& args);

// Refuses an empty ref, branch or remote name, and one that begins with "-", with BadName. Run
// before the name reaches git. Only the whole name can read as an option: a later part that
// begins with "-", as in "a/-b", is a name git allows, and it reaches git after
// "--end-of-options" or inside a full ref.
void require_safe_name(std::string_view name);

// Limit for the network calls (fetch, pull, push).
inline constexpr std::chrono::seconds kNetworkTimeLimit{180};

// `git remote`: one remote name per line.
std::string list_remotes(const std::filesystem::path& worktree);

// Hashes of at most 500 commits of HEAD that its upstream lacks, one per line.
std::string list_unpushed_commits(const std::filesystem::path& worktree);

}  // namespace vesk::core::git
