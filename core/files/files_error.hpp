// The error of every worktree file operation: a kind and a complete sentence.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vesk::core::files {

class FilesError : public std::runtime_error {
 public:
  enum class Kind {
    InvalidPath,
    PathNotFound,
    NotADirectory,
    OutsideWorktree,
    NotAFile,
    FileTooLarge,
    BinaryFile,
    FileChanged,
    FileSystem,
  };

  static FilesError invalid_path(std::string_view path);
  static FilesError path_not_found(std::string_view path);
  static FilesError not_a_directory(std::string_view path);
  static FilesError outside_worktree(std::string_view path);
  static FilesError not_a_file(std::string_view path);
  static FilesError file_too_large(std::string_view path, uint64_t limit);
  static FilesError binary_file(std::string_view path);
  static FilesError file_changed(std::string_view path);
  // "could not read {path}: {error}" for any failed file-system call, reads and writes alike.
  static FilesError file_system(std::string_view path, std::string_view error);
  // The same with the operating system's description of `errno_value`.
  static FilesError file_system_errno(std::string_view path, int errno_value);

  Kind kind() const { return kind_; }

 private:
  FilesError(Kind kind, std::string message) : std::runtime_error(message), kind_(kind) {}
  Kind kind_;
};

// The operating system's description of an errno value.
std::string os_error_text(int errno_value);

}  // namespace vesk::core::files
