#include "testing/git_repo.hpp"

#include <stdexcept>

#include "core/git/child_process.hpp"
#include "core/git/run_git.hpp"

namespace vesk::testing {
namespace {

core::git::ChildCommand git_command(const std::filesystem::path& dir,
                                    const std::vector<std::string>& args) {
  core::git::ChildCommand child;
  child.program = "git";
  child.args = args;
  child.cwd = dir;
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"GIT_AUTHOR_NAME", "Test Author"},
           {"GIT_AUTHOR_EMAIL", "author@example.com"},
           {"GIT_COMMITTER_NAME", "Test Author"},
           {"GIT_COMMITTER_EMAIL", "author@example.com"},
           {"GIT_CONFIG_NOSYSTEM", "1"},
           {"GIT_CONFIG_GLOBAL", "/dev/null"},
           {"GIT_TERMINAL_PROMPT", "0"},
           {"LC_ALL", "C"}}) {
    child.env.set(name, value);
  }
  return child;
}

}  // namespace

int git_status(const std::filesystem::path& dir, const std::vector<std::string>& args,
               std::string* output) {
  auto child = git_command(dir, args);
  auto outcome = core::git::run_child(child, std::nullopt);
  if (output != nullptr) *output = outcome.out + outcome.err;
  return outcome.exit_code;
}

std::string git(const std::filesystem::path& dir, const std::vector<std::string>& args) {
  auto child = git_command(dir, args);
  auto outcome = core::git::run_child(child, std::nullopt);
  if (outcome.exit_code != 0) {
    std::string joined;
    for (const auto& a : args) joined += " " + a;
    throw std::runtime_error("git" + joined + " failed in " + dir.string() + ": " + outcome.err +
                             outcome.out);
  }
  std::string out = std::move(outcome.out);
  core::git::remove_trailing_line_ends(out);
  return out;
}

GitRepo::GitRepo() : GitRepo(Options{}) {}

GitRepo::GitRepo(Options options) {
  root_ = temp_ / "work";
  std::filesystem::create_directories(root_);
  testing::git(root_, {"init", "-q", "-b", "main"});
  // One write instead of a git process per setting.
  std::string config = testing::read_file(root_ / ".git" / "config");
  config +=
      "[user]\n\tname = Test Author\n\temail = author@example.com\n"
      "[commit]\n\tgpgsign = false\n[tag]\n\tgpgsign = false\n"
      "[core]\n\thooksPath = /dev/null\n\tautocrlf = false\n"
      "[gc]\n\tauto = 0\n[maintenance]\n\tauto = false\n[protocol \"file\"]\n\tallow = always\n";
  write_file(root_ / ".git" / "config", config);
  if (options.initial_commit) {
    write("README.md", "hello\n");
    commit_all("initial commit");
  }
  if (options.remote) {
    remote_ = temp_ / "remote.git";
    testing::git(temp_.path(), {"init", "-q", "--bare", "-b", "main", remote_.string()});
    testing::git(root_, {"remote", "add", "origin", remote_.string()});
    if (options.initial_commit) {
      testing::git(root_, {"push", "-q", "-u", "origin", "main"});
      testing::git(root_, {"remote", "set-head", "origin", "main"});
    }
  }
}

void GitRepo::write(const std::string& relative, std::string_view content) const {
  write_file(root_ / relative, content);
}

std::string GitRepo::read(const std::string& relative) const {
  return read_file(root_ / relative);
}

std::string GitRepo::commit_all(const std::string& message) const {
  git({"add", "-A"});
  git({"commit", "-q", "-m", message});
  return head();
}

std::string GitRepo::head() const {
  return git({"rev-parse", "HEAD"});
}

std::filesystem::path GitRepo::clone(const std::string& name) const {
  std::filesystem::path path = temp_.path() / name;
  testing::git(temp_.path(), {"clone", "-q", remote_.string(), path.string()});
  write_file(path / ".git" / "config",
             testing::read_file(path / ".git" / "config") +
                 "[user]\n\tname = Someone Else\n\temail = else@example.com\n"
                 "[commit]\n\tgpgsign = false\n[core]\n\thooksPath = /dev/null\n");
  return path;
}

}  // namespace vesk::testing
