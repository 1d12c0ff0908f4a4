#include "desktop/workspace/workspace_errors.hpp"

#include <cctype>

namespace vesk::desktop::workspace {
using K = ipc::IpcErrorKind;

AppError linked_folder_is_repo(std::string_view path) {
  return {K::LinkedFolder, std::string(path) + " is a git repository; add it as a project instead"};
}
AppError linked_folder_overlaps(std::string_view path) {
  return {K::LinkedFolder, std::string(path) + " overlaps a folder that is already linked"};
}
AppError mirrored_folder() {
  return {K::LinkedFolder,
          "this comes from a linked folder on disk; unlink that folder to change it"};
}
AppError folder_not_linked() {
  return {K::LinkedFolder, "this folder is not linked to a folder on disk"};
}
AppError linked_folder_unreadable(std::string_view path) {
  return {K::LinkedFolder,
          "the linked directory could not be read; reconnect it or restore access and try "
          "again: " +
              std::string(path)};
}

AppError storage_error(const persistence::AppDatabaseError& error) {
  return {K::Storage, error.what()};
}

bool is_ssh_project_id(std::string_view id) {
  return id.starts_with(kSshProjectPrefix);
}

bool is_uuid_text(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

AppError ssh_project_refusal(std::string_view id) {
  const std::string_view rest = id.substr(std::min(id.size(), kSshProjectPrefix.size()));
  if (!is_ssh_project_id(id) || !is_uuid_text(rest)) {
    return AppError::background_task(std::string(kInvalidSshWorktreeId));
  }
  return AppError::background_task(std::string(kSshWorktreesUnavailable));
}

}  // namespace vesk::desktop::workspace
