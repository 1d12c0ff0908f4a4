// The sidebar's project and folder records, as the project and folder tables store and read
// them and as the front end receives them.
#pragma once

#include <optional>
#include <string>

#include "core/json/json.hpp"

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
// clang-format off
VESK_JSON_RECORD(Repo,
    .module("vesk_ide_lib::workspace::workspace_models")
    .fields(VESK_FIELD(id), VESK_FIELD(name),
            VESK_FIELD(path).doc(" Path of the repository's main worktree."),
            VESK_FIELD(folder_id).doc(" The folder the repo sits in; `None` at the top level."),
            VESK_FIELD(linked_root_id)
                .doc(" The linked folder that found this repo; `None` for a repo added by hand."),
            VESK_FIELD(missing).doc(" A linked repo that the last scan no longer found on disk.")))
// clang-format on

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
// clang-format off
VESK_JSON_RECORD(Folder,
    .module("vesk_ide_lib::workspace::workspace_models")
    .doc(" A user-made folder that groups repositories and other folders in the sidebar.")
    .fields(VESK_FIELD(id), VESK_FIELD(name),
            VESK_FIELD(parent_id).doc(" `None` for a folder at the top level."),
            VESK_FIELD(collapsed),
            VESK_FIELD(source_path)
                .doc(" Directory this folder mirrors. Set on a linked folder and on the folders "
                     "made under it."),
            VESK_FIELD(linked_root_id)
                .doc(" The linked folder this one belongs to: its own id for the linked folder "
                     "itself."),
            VESK_FIELD(missing).doc(" A mirrored folder that the last scan no longer found on disk.")))
// clang-format on

}  // namespace vesk::desktop::persistence
