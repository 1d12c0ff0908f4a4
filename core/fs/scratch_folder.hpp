// Private scratch folders for one task's files, under the program's home folder: never a
// shared /tmp path, never a folder another user can enter, and gone when the task ends.
#pragma once

#include <filesystem>
#include <string_view>

namespace vesk::core::fs {

// A fresh, empty folder <home>/scratch/<purpose>-XXXXXX of mode 0700 (the home and scratch
// folders are created 0700 when missing), removed with everything in it on destruction.
class ScratchFolder {
 public:
  // Throws std::system_error when the home is unknown or a folder cannot be created.
  explicit ScratchFolder(std::string_view purpose);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace vesk::core::fs
