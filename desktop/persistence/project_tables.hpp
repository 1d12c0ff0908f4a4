// The storage of the sidebar's projects and folders in the app database: the tables repos,
// folders, linked_exclusions and worktree_meta. The workspace decides every rule above these
// operations (what may go where, cycles, depth, scanning); nothing here checks them.
//
// Each operation holds the database lock for its whole run; operations of several statements
// run in one write transaction that is rolled back on failure, so a failed operation leaves the
// tables as they were. Failures are AppDatabaseError (Sqlite): a unique conflict, a foreign key
// naming a missing row, a row of the wrong shape. "Changed" means a row was changed.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/persistence/app_database.hpp"
#include "desktop/persistence/project_records.hpp"

namespace vesk::desktop::persistence {

// Projects, oldest first (rows made in the same second in the order they were made).
std::vector<Repo> list_repo_rows(AppDatabase& db);
std::optional<Repo> find_repo(AppDatabase& db, std::string_view id);
bool delete_repo(AppDatabase& db, std::string_view id);
// Moves a project into a folder, or to the top level.
bool set_repo_folder(AppDatabase& db, std::string_view id,
                     const std::optional<std::string>& folder_id);
// Registers a project by its path and returns the stored row of that path: for a path stored
// already, the stored project unchanged (the given id, name and folder are not used).
Repo upsert_repo_by_path(AppDatabase& db, const Repo& repo);
// Stores a project found in a linked folder under the id it had there, and hides it from that
// folder's contents. A project with that path or id stored already fails the whole operation.
void detach_linked_repo(AppDatabase& db, const Repo& repo, std::string_view linked_root_id,
                        const std::optional<std::string>& folder_id);

// Folders, oldest first (rows made in the same second in the order they were made).
std::vector<Folder> list_folder_rows(AppDatabase& db);
std::optional<Folder> find_folder(AppDatabase& db, std::string_view id);
// Stores id, name, parent, collapsed and source path of `folder`.
void insert_folder(AppDatabase& db, const Folder& folder);
bool rename_folder_row(AppDatabase& db, std::string_view id, std::string_view name);
bool set_folder_parent(AppDatabase& db, std::string_view id,
                       const std::optional<std::string>& parent_id);
bool set_folder_collapsed_row(AppDatabase& db, std::string_view id, bool collapsed);
// Deletes a folder; the folders and projects in it move up into its parent (the top level when
// it had none) and its exclusions go. False, with nothing changed, when there is no such folder.
bool delete_folder_row(AppDatabase& db, std::string_view id);
// Turns a linked folder into an ordinary one and stores its contents: `folders` (each after its
// parent) and `repos`, under the ids they had while linked. A project whose path is stored
// already is passed over. False, with nothing changed, when `root_id` is not a linked folder.
bool import_linked_folder(AppDatabase& db, std::string_view root_id,
                          const std::vector<Folder>& folders, const std::vector<Repo>& repos);

// The project paths hidden from a linked folder's contents.
std::set<std::string> list_linked_exclusions(AppDatabase& db, std::string_view root_id);
// Hides a path from a linked folder's contents; a pair stored already stays as it is.
void add_linked_exclusion(AppDatabase& db, std::string_view root_id, std::string_view path);

// Base ref of each worktree the program made, by worktree path.
std::map<std::string, std::string> list_worktree_meta(AppDatabase& db);
// Stores a worktree's base ref; a path stored already keeps its creation time.
void upsert_worktree_meta(AppDatabase& db, std::string_view path, std::string_view base_ref);
void delete_worktree_meta(AppDatabase& db, std::string_view path);

}  // namespace vesk::desktop::persistence
