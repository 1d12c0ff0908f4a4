#include "core/pull_request/run_gh.hpp"

#include <system_error>

#include "core/files/text.hpp"
#include "core/fs/lossy_utf8.hpp"
#include "core/git/child_process.hpp"
#include "core/text/trim.hpp"

namespace vesk::core::pull_request {

GhError GhError::not_installed() {
  return {Kind::NotInstalled, "the GitHub CLI (gh) is not installed or not on PATH"};
}
GhError GhError::not_logged_in() { return {Kind::NotLoggedIn, "the GitHub CLI is not logged in"}; }
GhError GhError::invalid_name(std::string sentence) { return {Kind::InvalidName, std::move(sentence)}; }
GhError GhError::repository_exists() {
  return {Kind::RepositoryExists, "a repository with that name already exists on that account"};
}
GhError GhError::remote_exists() {
  return {Kind::RemoteExists, "this repository already has a remote named origin"};
}
GhError GhError::timed_out() { return {Kind::TimedOut, "gh did not answer in time"}; }
GhError GhError::failed(std::string_view text) {
  return {Kind::Failed, "gh failed: " + std::string(text)};
}

GhOutcome run_gh_outcome(const std::vector<std::string>& args,
                         const std::optional<std::filesystem::path>& folder, std::string input,
                         std::chrono::seconds limit) {
  git::ChildCommand child;
  child.program = "gh";
  child.args = args;
  if (folder) child.cwd = *folder;
  child.env.set("GH_PROMPT_DISABLED", "1");
  git::apply_child_environment(child.env);
  git::ChildOutcome outcome;
  try {
    outcome = git::run_with_deadline(child, std::move(input), limit);
  } catch (const git::ChildStartError& e) {
    // A worktree folder that is gone fails the start with ENOENT too; gh is there all the same.
    if (e.program_not_found()) throw GhError::not_installed();
    throw GhError::failed(e.code().message());
  } catch (const std::system_error& e) {
    // The system's own text, without the name of the call that failed.
    throw GhError::failed(e.code().message());
  }
  if (outcome.timed_out) throw GhError::timed_out();
  return GhOutcome{outcome.exit_code, fs::to_lossy_utf8(outcome.out), fs::to_lossy_utf8(outcome.err)};
}

std::string run_gh(const std::vector<std::string>& args,
                   const std::optional<std::filesystem::path>& folder, std::string input,
                   std::chrono::seconds limit) {
  GhOutcome outcome = run_gh_outcome(args, folder, std::move(input), limit);
  if (outcome.exit_code != 0) throw classify_gh_failure(outcome.err);
  return std::move(outcome.out);
}

GhError classify_gh_failure(std::string_view stderr_text) {
  const std::string lower = files::unicode_lower(stderr_text);
  const auto has = [&](std::string_view part) { return lower.find(part) != std::string::npos; };
  if (has("gh auth login") || has("not logged in")) return GhError::not_logged_in();
  if (has("remote") && has("already exists")) return GhError::remote_exists();
  if (has("already exists")) return GhError::repository_exists();
  return GhError::failed(core::text::trim(stderr_text));
}

}  // namespace vesk::core::pull_request
