// The contents of a linked folder (a sidebar folder that mirrors a directory on disk), computed
// from a scan of that directory: a folder for each directory on the way to a repository and a
// project for each repository. Each gets an id derived from its path, so the same directory has
// the same id in every scan and keeps it when an import stores it.
#pragma once

#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/persistence/project_records.hpp"

namespace vesk::desktop::persistence {

// One entry of a scan: a directory and the directory whose listing produced it.
struct ScanEntry {
  std::filesystem::path path;
  std::filesystem::path parent;
};

struct LinkedContents {
  std::vector<Folder> folders;
  std::vector<Repo> repos;
};

// A path as text: its bytes as UTF-8, every ill-formed sequence replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The id of a linked folder's entry: the name-based UUID (version 5, SHA-1) of its path text in
// the namespace of linked entries, lowercase and hyphenated.
std::string linked_entry_id(std::string_view path_text);

// The linked folder's contents from its scan: `folders` lists each directory after its parent.
// A directory whose parent is not among the contents is left out with everything below it; a
// repository whose path text is a stored project's or excluded is left out. Empty when the
// folder has no source path.
LinkedContents linked_folder_entries(const Folder& linked_folder,
                                     std::span<const ScanEntry> folders,
                                     std::span<const ScanEntry> repos,
                                     const std::set<std::string>& stored_repo_paths,
                                     const std::set<std::string>& exclusions);

}  // namespace vesk::desktop::persistence
