// The front end's commands on projects, folders, linked folders and sidebar icons. Each runs on the
// blocking pool with the workspace service; database failures answer kind storage.
#pragma once

#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::workspace {

// list_repos, add_repo, create_project, move_repo, remove_repo, repo_refs, list_folders,
// create_folder, rename_folder, move_folder, set_folder_collapsed, delete_folder,
// preview_linked_folder, rescan_linked_folder, unlink_folder, sidebar_icons_get,
// sidebar_icon_save
void register_workspace_commands(ipc::CommandTable& table);

}  // namespace vesk::desktop::workspace
