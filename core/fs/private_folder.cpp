#include "core/fs/private_folder.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace vesk::core::fs {

void create_private_folders(const std::filesystem::path& folder) {
  std::filesystem::path prefix;
  for (const std::filesystem::path& part : folder) {
    prefix /= part;
    if (::mkdir(prefix.c_str(), 0700) == 0) continue;
    int error = errno;
    if (error == EEXIST) {
      struct stat st {};
      if (::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
      error = ENOTDIR;
    }
    throw std::system_error(error, std::generic_category(), "create " + prefix.string());
  }
}

bool others_can_enter(const std::filesystem::path& folder) {
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && (st.st_mode & (S_IXGRP | S_IXOTH)) != 0;
}

}  // namespace vesk::core::fs
