#include "core/files/files_error.hpp"

#include <cstring>

#include "core/json/text.hpp"

namespace vesk::core::files {

namespace {
std::string str(std::string_view s) {
  return json::text::shown_value(s);
}
}  // namespace

FilesError FilesError::invalid_path(std::string_view path) {
  return {Kind::InvalidPath, "not a valid path inside the worktree: " + str(path)};
}
FilesError FilesError::path_not_found(std::string_view path) {
  return {Kind::PathNotFound, str(path) + " does not exist"};
}
FilesError FilesError::not_a_directory(std::string_view path) {
  return {Kind::NotADirectory, str(path) + " is not a folder"};
}
FilesError FilesError::outside_worktree(std::string_view path) {
  return {Kind::OutsideWorktree, str(path) + " points outside the worktree"};
}
FilesError FilesError::not_a_file(std::string_view path) {
  return {Kind::NotAFile, str(path) + " is not a file"};
}
FilesError FilesError::file_too_large(std::string_view path, uint64_t limit) {
  return {Kind::FileTooLarge,
          str(path) + " is larger than the " + std::to_string(limit) + " bytes Vesk opens as text"};
}
FilesError FilesError::binary_file(std::string_view path) {
  return {Kind::BinaryFile, str(path) + " is not a text file Vesk can edit"};
}
FilesError FilesError::file_changed(std::string_view path) {
  return {Kind::FileChanged, str(path) + " changed on disk since it was opened"};
}
FilesError FilesError::file_system(std::string_view path, std::string_view error) {
  return {Kind::FileSystem, "could not read " + str(path) + ": " + str(error)};
}
FilesError FilesError::file_system_errno(std::string_view path, int errno_value) {
  return file_system(path, os_error_text(errno_value));
}

std::string os_error_text(int errno_value) {
  char buf[256];
  // GNU strerror_r returns the text, which may or may not live in `buf`.
  return std::string(strerror_r(errno_value, buf, sizeof buf));
}

}  // namespace vesk::core::files
