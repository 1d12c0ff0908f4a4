#include "core/files/file_navigation.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <map>

#include "core/files/files_error.hpp"
#include "core/files/text.hpp"
#include "core/files/worktree_path.hpp"
#include "core/git/run_git.hpp"
#include "core/git/text_lines.hpp"
#include "core/text/trim.hpp"

namespace vesk::core::files {

namespace {

const std::vector<std::string> kTrackedAndUntracked{"ls-files", "-z", "--cached", "--others",
                                                    "--exclude-standard"};
const std::vector<std::string> kIgnored{"ls-files", "-z", "--others", "--ignored",
                                        "--exclude-standard"};

// One git listing of candidate paths under `directory`.
std::string list_search_candidates(const std::filesystem::path& worktree,
                                   std::string_view directory,
                                   const std::vector<std::string>& arguments) {
  git::GitCommand command(worktree);
  command.add(arguments);
  command.arg("--");
  command.arg(directory.empty() ? std::string(".") : std::string(directory));
  command.literal_pathspecs = true;
  command.time_limit = kSearchListingTimeLimit;
  try {
    return git::run_git(command);
  } catch (const git::GitError& e) {
    throw FilesError::file_system(directory, e.message());
  }
}

// Whether a "/"-separated path is left out: anything under ".git" (any case), and hidden
// components unless they are wanted.
bool excluded(std::string_view path, bool include_hidden) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(start, end - start);
    if (equals_ascii_case_insensitive(component, ".git")) return true;
    if (!include_hidden && component.starts_with('.')) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::vector<FileMatch> search_worktree_files_body(const std::filesystem::path& worktree,
                                                  std::string_view directory,
                                                  std::string_view query, bool include_ignored,
                                                  bool include_hidden) {
  const std::filesystem::path folder = resolve_worktree_path(worktree, directory);
  struct stat st{};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    throw FilesError::not_a_directory(directory);
  }
  std::vector<std::pair<std::string, bool>> listings;
  listings.emplace_back(list_search_candidates(worktree, directory, kTrackedAndUntracked), false);
  if (include_ignored) {
    listings.emplace_back(list_search_candidates(worktree, directory, kIgnored), true);
  }
  const std::string needle = unicode_lower(core::text::trim(query));

  std::map<std::string, bool> recorded;
  for (const auto& [output, ignored] : listings) {
    for (std::string_view path : git::split_nul_records(output)) {
      while (path.ends_with('/')) path.remove_suffix(1);
      if (path.empty() || excluded(path, include_hidden)) continue;
      if (unicode_lower(path).find(needle) == std::string::npos) continue;
      struct stat own{};
      if (::lstat((worktree / std::string(path)).c_str(), &own) != 0 || !S_ISREG(own.st_mode)) {
        continue;
      }
      recorded.emplace(std::string(path), ignored);
    }
  }
  std::vector<FileMatch> hits;
  for (const auto& [path, ignored] : recorded) {
    if (hits.size() == kSearchHitLimit) break;
    hits.push_back(FileMatch{path, ignored});
  }
  return hits;
}

}  // namespace vesk::core::files
