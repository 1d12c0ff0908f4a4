// The one way the program runs the GitHub CLI.
//
// `run_gh` starts `gh` from PATH (never through a shell) with GH_PROMPT_DISABLED=1 and the
// process-wide child environment, optionally in a folder and with text on standard input (empty
// input still closes it at once), under a time limit that ends gh with its whole process group.
// Output that is not valid UTF-8 comes back with U+FFFD in place of the bad sequences.
//
// Failures are a `GhError`, whose what() is a lower-case phrase without a final full stop:
//   NotInstalled      "the GitHub CLI (gh) is not installed or not on PATH"
//   NotLoggedIn       "the GitHub CLI is not logged in"
//   InvalidName       the refusal of a name, given by the operation that refused it
//   RepositoryExists  "a repository with that name already exists on that account"
//   RemoteExists      "this repository already has a remote named origin"
//   TimedOut          "gh did not answer in time"
//   Failed            "gh failed: <text>"
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/whole_text.hpp"

namespace vesk::core::pull_request {

class GhError : public std::runtime_error, public WholeTextError {
 public:
  enum class Kind { NotInstalled, NotLoggedIn, InvalidName, RepositoryExists, RemoteExists, TimedOut, Failed };

  static GhError not_installed();
  static GhError not_logged_in();
  static GhError invalid_name(std::string sentence);
  static GhError repository_exists();
  static GhError remote_exists();
  static GhError timed_out();
  static GhError failed(std::string_view text);

  Kind kind() const { return kind_; }

 private:
  GhError(Kind kind, std::string message)
      : std::runtime_error(message), WholeTextError(std::move(message)), kind_(kind) {}
  Kind kind_;
};

// What a finished gh run left: its exit code and both outputs decoded as UTF-8.
struct GhOutcome {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// The outcome of one gh run. Throws GhError for a run that did not finish: NotInstalled when gh
// is not on PATH, TimedOut at the limit, Failed for any other system failure.
GhOutcome run_gh_outcome(const std::vector<std::string>& args,
                         const std::optional<std::filesystem::path>& folder, std::string input,
                         std::chrono::seconds limit);

// gh's standard output of a successful run; a failing exit is `classify_gh_failure` of its
// standard error.
std::string run_gh(const std::vector<std::string>& args,
                   const std::optional<std::filesystem::path>& folder, std::string input,
                   std::chrono::seconds limit);

// The failure a failing gh run's standard error stands for (matched in Unicode lower case; a
// plain failure keeps the text as received, without Unicode white space at both ends).
GhError classify_gh_failure(std::string_view stderr_text);

}  // namespace vesk::core::pull_request
