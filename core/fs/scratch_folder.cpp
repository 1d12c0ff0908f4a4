#include "core/fs/scratch_folder.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "core/fs/home_folder.hpp"
#include "core/fs/private_folder.hpp"

namespace vesk::core::fs {

ScratchFolder::ScratchFolder(std::string_view purpose) {
  const auto home = program_home_folder();
  if (!home) {
    throw std::system_error(ENOENT, std::generic_category(), "no home folder for scratch files");
  }
  const std::filesystem::path scratch = *home / "scratch";
  create_private_folders(scratch);
  std::string pattern = (scratch / (std::string(purpose) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {  // mode 0700
    throw std::system_error(errno, std::generic_category(), "could not create " + pattern);
  }
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;  // a folder that cannot be removed is left; nothing else can be done
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace vesk::core::fs
