// An open folder stream that closes itself.
#pragma once

#include <dirent.h>

#include <memory>

namespace vesk::core::files {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

}  // namespace vesk::core::files
