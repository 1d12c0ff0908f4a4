// The subfolders of one folder, for the folder chooser that a page without a window draws itself.
// Only names of folders travel: no file names, no contents. A link to a folder is shown as an
// entry marked as a link, but the listing never opens a link: neither an entry nor the listed
// folder itself when its last part is a link (the folder a link names must be typed).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::dialogs {

namespace json = core::json;

// At most this many folders are answered; `truncated` says when more were there.
inline constexpr std::size_t kMaxListedFolders = 5000;

struct Subfolder {
  std::string name;
  bool link = false;
  bool operator==(const Subfolder&) const = default;
};
// clang-format off
VESK_JSON_RECORD(Subfolder,
    .module("vesk_ide_lib::dialogs::folder_listing")
    .doc(" One folder inside the listed one.")
    .fields(VESK_FIELD(name),
            VESK_FIELD(link).doc(" A link to a folder elsewhere: shown, never opened by the chooser.")))
// clang-format on

struct FolderListing {
  std::string path;
  std::optional<std::string> parent;
  std::string home;
  std::vector<Subfolder> folders;
  bool truncated = false;
};
// clang-format off
VESK_JSON_RECORD(FolderListing,
    .module("vesk_ide_lib::dialogs::folder_listing")
    .doc(" The folders inside one folder, sorted by name without regard to case.")
    .fields(VESK_FIELD(path).doc(" The listed folder as a full path, `~` expanded."),
            VESK_FIELD(parent).doc(" The folder above it; `None` for the root."),
            VESK_FIELD(home).doc(" The user's home folder."),
            VESK_FIELD(folders),
            VESK_FIELD(truncated).doc(" More folders were there than the listing answers.")))
// clang-format on

// Lists the folders inside `path` (empty: the home folder; "~" and "~/..." start at it). Hidden
// folders (names starting with ".") only when `show_hidden`. Fails with an AppError: a path that
// is not a full path, a missing folder, a path that is no folder or is a link, a folder that
// cannot be read.
FolderListing list_subfolders(const std::string& path, bool show_hidden,
                              const std::filesystem::path& home);

// dialog_subfolders
void register_commands(ipc::CommandTable& table);

}  // namespace vesk::desktop::dialogs
