#include "core/changes/submodule_side.hpp"

#include <sys/stat.h>

#include "core/git/run_git.hpp"

namespace vesk::core::changes {
namespace {

constexpr std::string_view kGitlinkMode = "160000 ";

std::string side_text(std::string_view hash, bool dirty) {
  return "Subproject commit " + std::string(hash) + (dirty ? "-dirty" : "") + "\n";
}

// The commit a gitlink entry records, from `ls-files --stage` ("<mode> <hash> <stage>\t<path>")
// or `ls-tree` ("<mode> commit <hash>\t<path>") output; none for any other entry.
std::optional<std::string> gitlink_hash(std::string_view line) {
  if (!line.starts_with(kGitlinkMode)) return std::nullopt;
  line.remove_prefix(kGitlinkMode.size());
  if (line.starts_with("commit ")) line.remove_prefix(7);
  const size_t end = line.find_first_of(" \t");
  if (end == 0 || end == std::string_view::npos) return std::nullopt;
  return std::string(line.substr(0, end));
}

std::optional<std::string> recorded_hash(const std::filesystem::path& worktree,
                                         std::string_view revision, const std::string& path) {
  git::GitCommand command(worktree);
  command.literal_pathspecs = true;
  if (revision.empty()) {
    command.add({"ls-files", "--stage", "--"}).arg(path);
  } else {
    command.add({"ls-tree", "--end-of-options"}).arg(std::string(revision)).add({"--"}).arg(path);
  }
  return gitlink_hash(git::run_git(command));
}

}  // namespace

std::optional<std::string> recorded_submodule_side(const std::filesystem::path& worktree,
                                                   std::string_view revision,
                                                   const std::string& path) {
  const std::optional<std::string> hash = recorded_hash(worktree, revision, path);
  if (!hash) return std::nullopt;
  return side_text(*hash, false);
}

std::optional<std::string> checked_out_submodule_side(const std::filesystem::path& worktree,
                                                      const std::filesystem::path& folder,
                                                      const std::string& path) {
  const std::optional<std::string> recorded = recorded_hash(worktree, "", path);
  if (!recorded) return std::nullopt;
  // Without its own ".git" the folder is not checked out; git then compares nothing there, and
  // running git inside it would reach the outer repository.
  struct stat st{};
  if (::lstat((folder / ".git").c_str(), &st) != 0) return side_text(*recorded, false);
  const std::string head = git::run_git(git::GitCommand(folder).add({"rev-parse", "HEAD"}));
  const std::string status = git::run_git(git::GitCommand(folder).add({"status", "--porcelain"}));
  return side_text(head, !status.empty());
}

}  // namespace vesk::core::changes
