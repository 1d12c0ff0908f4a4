// The workspace's own refusals, in the front end's error form, and the translation of the app
// database's and the folder-name rule's errors into it.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "desktop/ipc/ipc_error.hpp"
#include "desktop/persistence/app_database_error.hpp"
#include "desktop/persistence/folder_name.hpp"

namespace vesk::desktop::workspace {

using ipc::AppError;

// The linked-folder refusals (kind linkedFolder); {} stands for `path` where the text has it.
AppError linked_folder_is_repo(std::string_view path);     // "{} is a git repository; ..."
AppError linked_folder_overlaps(std::string_view path);    // "{} overlaps a folder that ..."
AppError mirrored_folder();                                // "this comes from a linked folder ..."
AppError folder_not_linked();                              // "this folder is not linked ..."
AppError linked_folder_unreadable(std::string_view path);  // "the linked directory could not ..."

// A failed database statement, as kind storage with the database's text.
AppError storage_error(const persistence::AppDatabaseError& error);

// Project ids of SSH projects begin with this.
inline constexpr std::string_view kSshProjectPrefix = "vesk-ssh-project:";
bool is_ssh_project_id(std::string_view id);
// The refusals of an SSH project id or worktree path: one whose form is wrong, and one that needs
// the remote hosts when the program runs without them. Every check of SSH ids answers with these.
inline constexpr std::string_view kInvalidSshWorktreeId = "The SSH worktree identifier is invalid";
inline constexpr std::string_view kSshWorktreesUnavailable = "SSH worktrees are unavailable.";
// SSH projects come with remote hosts; until then an SSH project id is refused with
// kInvalidSshWorktreeId when its form is wrong, else kSshWorktreesUnavailable (both kind
// internal, as a failed background task).
AppError ssh_project_refusal(std::string_view id);
// A UUID in the 36-character hyphenated form, hexadecimal digits of either case.
bool is_uuid_text(std::string_view text);

// Runs `body`, turning the database's and the name rule's errors into AppError.
template <class Body>
auto with_workspace_errors(Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const persistence::AppDatabaseError& e) {
    throw storage_error(e);
  } catch (const persistence::InvalidFolderName& e) {
    throw AppError::invalid_name(e.what());
  }
}

}  // namespace vesk::desktop::workspace
