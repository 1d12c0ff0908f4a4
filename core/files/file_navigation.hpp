// Finding files of a worktree by a piece of their path, for the file panel's search box. The
// candidates are the paths git lists (tracked and untracked, and on request ignored), never a
// walk of the disk.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"

namespace vesk::core::files {

// Most hits a search returns.
inline constexpr size_t kSearchHitLimit = 250;
// Time limit of each git listing of a search.
inline constexpr std::chrono::seconds kSearchListingTimeLimit{4};

struct FileMatch {
  std::string path;
  bool ignored = false;
  bool operator==(const FileMatch&) const = default;
};
VESK_JSON_RECORD(FileMatch,
    .module("vesk_core::files::file_navigation")
    .fields(VESK_FIELD(path), VESK_FIELD(ignored)))
VESK_JSON_EXTERN_CODEC(FileMatch);

// The regular files under the folder `directory` whose path holds `query` (trimmed, compared in
// Unicode lower case), sorted by path bytes, at most 250. Hidden paths (a component starting
// with ".") only with `include_hidden`; ignored files only with `include_ignored`; nothing under
// ".git" ever. Throws the resolution's errors, NotADirectory, or FileSystem for a git listing
// that failed or took longer than 4 seconds.
std::vector<FileMatch> search_worktree_files_body(const std::filesystem::path& worktree,
                                                  std::string_view directory,
                                                  std::string_view query, bool include_ignored,
                                                  bool include_hidden);

}  // namespace vesk::core::files
