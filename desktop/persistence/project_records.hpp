// The sidebar's project and folder records, as the project and folder tables store and read
// them and as the front end receives them.
#pragma once

#include <optional>
#include <string>

namespace vesk::desktop::persistence {

// One project of the sidebar.
struct Repo {
  std::string id;
  std::string name;
  std::string path;  // the repository's main worktree
  std::optional<std::string> folder_id;
  std::optional<std::string> linked_root_id;
  bool missing = false;

  bool operator==(const Repo&) const = default;
};

// One folder of the sidebar.
struct Folder {
  std::string id;
  std::string name;
  std::optional<std::string> parent_id;
  bool collapsed = false;
  std::optional<std::string> source_path;
  std::optional<std::string> linked_root_id;
  bool missing = false;

  bool operator==(const Folder&) const = default;
};

}  // namespace vesk::desktop::persistence
