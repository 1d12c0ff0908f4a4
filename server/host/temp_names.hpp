// Temporary folders and files of one request inside a managed project folder: ".tmp" followed by
// six random letters and digits; another name is tried on a clash, at most 65,536 times.
#pragma once

#include <filesystem>
#include <vector>

namespace vesk::server::host {

// A new folder (mode 0777 before the umask) in `dir`. Throws CheckoutError (I/O).
std::filesystem::path make_temp_folder(const std::filesystem::path& dir);

// A new file in `dir`, created exclusively with mode 0600; `fd` is open for writing.
struct TempFile {
  std::filesystem::path path;
  int fd = -1;
};
TempFile make_temp_file(const std::filesystem::path& dir);

// Removes the folders it was given, with their contents, when it goes.
class TempFolders {
 public:
  TempFolders() = default;
  TempFolders(const TempFolders&) = delete;
  TempFolders& operator=(const TempFolders&) = delete;
  ~TempFolders();
  std::filesystem::path make(const std::filesystem::path& dir);

 private:
  std::vector<std::filesystem::path> folders_;
};

}  // namespace vesk::server::host
