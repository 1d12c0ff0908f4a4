#include "desktop/workspace/workspace_commands.hpp"

#include "desktop/workspace/folder_tree.hpp"
#include "desktop/workspace/linked_folders.hpp"
#include "desktop/workspace/projects.hpp"
#include "desktop/workspace/sidebar_icons.hpp"
#include "desktop/workspace/workspace_errors.hpp"

namespace vesk::desktop::workspace {
namespace {

using Service = ipc::State<WorkspaceService>;
using OptionalId = std::optional<std::string>;

void register_project_commands(ipc::CommandTable& table) {
  table.add(
      "list_repos", {"service"}, " The sidebar's projects: stored, then found in linked folders.",
      [](Service service) { return with_workspace_errors([&] { return list_repos(*service); }); });
  table.add("add_repo", {"service", "path", "folder_id"},
            " Registers the repository that holds a folder, or answers the project listed for it.",
            [](Service service, std::string path, OptionalId folder_id) {
              return with_workspace_errors([&] { return add_repo(*service, path, folder_id); });
            });
  table.add("create_project", {"service", "parent_path", "name", "folder_id"},
            " Creates a project folder with an empty repository and registers it.",
            [](Service service, std::string parent_path, std::string name, OptionalId folder_id) {
              return with_workspace_errors(
                  [&] { return create_project(*service, parent_path, name, folder_id); });
            });
  table.add("move_repo", {"service", "repo_id", "folder_id"},
            " Moves a project into a folder, or to the top level.",
            [](Service service, std::string repo_id, OptionalId folder_id) {
              with_workspace_errors([&] { move_repo(*service, repo_id, folder_id); });
            });
  table.add("remove_repo", {"service", "repo_id"},
            " Takes a project off the sidebar; nothing on disk changes.",
            [](Service service, std::string repo_id) {
              with_workspace_errors([&] { remove_repo(*service, repo_id); });
            });
  table.add("repo_refs", {"service", "repo_id"}, " The branches a new worktree can start from.",
            [](Service service, std::string repo_id) {
              return with_workspace_errors([&] { return repo_refs(*service, repo_id); });
            });
}

void register_folder_commands(ipc::CommandTable& table) {
  table.add("list_folders", {"service"}, " The sidebar's folders: stored, then mirrored ones.",
            [](Service service) {
              return with_workspace_errors([&] { return list_folders(*service); });
            });
  table.add("create_folder", {"service", "name", "parent_id", "source_path"},
            " Creates a folder; with a source path, a folder that mirrors that directory.",
            [](Service service, std::string name, OptionalId parent_id, OptionalId source_path) {
              return with_workspace_errors(
                  [&] { return create_folder(*service, name, parent_id, source_path); });
            });
  table.add(
      "rename_folder", {"service", "folder_id", "name"}, " Renames a folder.",
      [](Service service, std::string folder_id, std::string name) {
        return with_workspace_errors([&] { return rename_folder(*service, folder_id, name); });
      });
  table.add("move_folder", {"service", "folder_id", "parent_id"},
            " Moves a folder into another, or to the top level.",
            [](Service service, std::string folder_id, OptionalId parent_id) {
              with_workspace_errors([&] { move_folder(*service, folder_id, parent_id); });
            });
  table.add("set_folder_collapsed", {"service", "folder_id", "collapsed"},
            " Keeps whether a folder is shown collapsed.",
            [](Service service, std::string folder_id, bool collapsed) {
              with_workspace_errors([&] { set_folder_collapsed(*service, folder_id, collapsed); });
            });
  table.add("delete_folder", {"service", "folder_id"},
            " Deletes a folder; what it holds moves up one level.",
            [](Service service, std::string folder_id) {
              with_workspace_errors([&] { delete_folder(*service, folder_id); });
            });
  table.add("preview_linked_folder", {"service", "path"},
            " What linking a directory would bring in.", [](Service service, std::string path) {
              return with_workspace_errors([&] { return preview_linked_folder(*service, path); });
            });
  table.add(
      "rescan_linked_folder", {"service", "folder_id"},
      " Scans a linked folder's directory again; true when its contents changed.",
      [](Service service, std::string folder_id) {
        return with_workspace_errors([&] { return rescan_linked_folder(*service, folder_id); });
      });
  table.add("unlink_folder", {"service", "folder_id"},
            " Stops mirroring a directory; what it showed stays as ordinary folders and projects.",
            [](Service service, std::string folder_id) {
              with_workspace_errors([&] { unlink_linked_folder(*service, folder_id); });
            });
}

void register_icon_commands(ipc::CommandTable& table) {
  table.add(
      "sidebar_icons_get", {"service", "kind", "ids"},
      " The icons of the ids that have one, as Base64 PNG by id.",
      [](Service service, SidebarIconKind kind, std::vector<std::string> ids) {
        return with_workspace_errors([&] { return read_sidebar_icons(*service->db, kind, ids); });
      });
  table.add(
      "sidebar_icon_save", {"service", "kind", "id", "data"},
      " Saves a 96 x 96 PNG (Base64) as an icon, or removes the icon when data is null.",
      [](Service service, SidebarIconKind kind, std::string id, OptionalId data) {
        return with_workspace_errors([&] { return sidebar_icon_save(*service, kind, id, data); });
      });
}

}  // namespace

void register_workspace_commands(ipc::CommandTable& table) {
  register_project_commands(table);
  register_folder_commands(table);
  register_icon_commands(table);
}

}  // namespace vesk::desktop::workspace
